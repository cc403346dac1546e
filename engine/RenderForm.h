// A test-only choice among the forms of the generation pass, so that one machine checks every
// form its processor has against the same reference. Nothing in the programs calls it.
#pragma once

// The pass's forms, from the plainest up: one pixel a step; eight pixels a step with AVX2;
// eight a step with AVX-512's masks and a window of sources. A form runs only where its
// bounds allow (the separations, the widest shift); elsewhere the next form down runs.
enum class RenderForm { Scalar, Avx2, Avx512 };

// Lets RenderStereogram (process-wide, from its next call) use no form above `highest`;
// RenderForm::Avx512, the start, leaves the choice to the processor as in a normal run. True
// when the processor has `highest`; when it does not, the best form below it runs.
bool UseRenderFormsUpTo(RenderForm highest);
