// UTF-8 <-> wchar_t (UTF-32 on Linux). Every narrow code page the program names converts
// as UTF-8, the platform's narrow text.
#include <cstring>
#include <cwchar>

#include "core/fault.h"
#include "win32/kernel.h"

namespace {

// For a page not listed here both conversions fail with ERROR_INVALID_PARAMETER.
bool utf8_page(UINT page) {
  return page == CP_ACP || page == CP_THREAD_ACP || page == CP_UTF8 || page == 932;
}

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one character at s (n > 0 bytes left). Returns the bytes used; *ok is false for
// an ill-formed sequence, which then counts as its maximal valid prefix (at least one
// byte), the unit that Unicode replaces by one U+FFFD.
size_t decode(const unsigned char* s, size_t n, char32_t* cp, bool* ok) {
  // The lead byte fixes the length and the top bits of the value. 0x80 to 0xC1 and 0xF5 upward
  // cannot start a character: they are continuation bytes, overlong two-byte leads or leads beyond
  // U+10FFFF.
  unsigned char c = s[0];
  *ok = true;
  if (c < 0x80) {
    *cp = c;
    return 1;
  }
  size_t need;
  char32_t v;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    need = 2, v = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 3, v = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;  // no overlong forms
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 4, v = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    *ok = false;
    *cp = kReplacement;
    return 1;
  }
  size_t i = 1;
  // Each further byte adds six bits. For E3 81 82, v goes from 3 to 0xC1 to 0x3042. Only the
  // second byte has the narrowed range.
  for (; i < need; ++i) {
    if (i >= n) break;
    unsigned char b = s[i];
    unsigned char l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
    if (b < l || b > h) break;
    v = (v << 6) | (b & 0x3F);
  }
  // The byte that broke the sequence is not consumed, so the next call starts with it. E3 81 41
  // returns 2 here, and 41 is then read as a letter. Text that ends inside a character takes the
  // same path.
  if (i < need) {
    *ok = false;
    *cp = kReplacement;
    return i;
  }
  *cp = v;
  return need;
}

// Does not check cp: the caller must already have replaced surrogates and values above 0x10FFFF,
// and out must have room for four bytes. U+3042 gives E3 81 82.
size_t encode(char32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

}  // namespace

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar) {
  PLX_FAULT_POINT("MultiByteToWideChar", 0);
  // An empty input is an error too, so a return of 0 always means failure. Source and destination
  // may not be the same buffer, because a wide character written there would overwrite bytes not
  // yet decoded.
  if (!utf8_page(CodePage) || lpMultiByteStr == nullptr || cbMultiByte == 0 || cbMultiByte < -1 ||
      cchWideChar < 0 || (cchWideChar > 0 && lpWideCharStr == nullptr) ||
      (lpWideCharStr != nullptr &&
       static_cast<const void*>(lpWideCharStr) == static_cast<const void*>(lpMultiByteStr))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (dwFlags & ~static_cast<DWORD>(MB_ERR_INVALID_CHARS)) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  // -1: the text is NUL-terminated and the terminator is converted (and counted) too.
  size_t n = cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
  const auto* s = reinterpret_cast<const unsigned char*>(lpMultiByteStr);
  size_t out = 0;
  // The same loop measures and converts. With cchWideChar 0 nothing is stored and the return value
  // is the size needed: "A" with length -1 gives 2, the letter and its terminator.
  for (size_t i = 0; i < n;) {
    char32_t cp;
    bool ok;
    i += decode(s + i, n - i, &cp, &ok);
    // Without the flag, an ill-formed sequence is converted as U+FFFD and the loop goes on.
    if (!ok && (dwFlags & MB_ERR_INVALID_CHARS)) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
    if (cchWideChar > 0) {
      // Characters stored before the buffer ran out stay there, so its contents are partial after
      // this failure.
      if (out >= static_cast<size_t>(cchWideChar)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
      }
      // One element holds any code point, so no surrogate pairs are made.
      lpWideCharStr[out] = static_cast<wchar_t>(cp);
    }
    ++out;
    // The count is returned as an int and may not exceed its maximum.
    if (out > 0x7FFFFFFF) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
  }
  return static_cast<int>(out);
}

int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                        LPBOOL lpUsedDefaultChar) {
  PLX_FAULT_POINT("WideCharToMultiByte", 0);
  // CP_UTF8 refuses both default-character arguments; the other accepted pages allow them.
  if (!utf8_page(CodePage) || lpWideCharStr == nullptr || cchWideChar == 0 || cchWideChar < -1 ||
      cbMultiByte < 0 || (cbMultiByte > 0 && lpMultiByteStr == nullptr) ||
      (CodePage == CP_UTF8 && (lpDefaultChar != nullptr || lpUsedDefaultChar != nullptr))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (dwFlags & ~static_cast<DWORD>(WC_ERR_INVALID_CHARS)) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  // With an explicit length the result has a terminator only if the counted input includes one.
  size_t n = cchWideChar == -1 ? std::wcslen(lpWideCharStr) + 1 : static_cast<size_t>(cchWideChar);
  bool used_default = false;
  size_t out = 0;
  for (size_t i = 0; i < n; ++i) {
    char32_t cp = static_cast<char32_t>(lpWideCharStr[i]);
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      // Not a character: a lone surrogate half or a value beyond Unicode.
      if (dwFlags & WC_ERR_INVALID_CHARS) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
      }
      cp = kReplacement;
      used_default = true;
    }
    char bytes[4];
    size_t len = encode(cp, bytes);
    if (cbMultiByte > 0) {
      // The whole character must fit, so none is split: three bytes with two places left fail and
      // none of the three is written.
      if (out + len > static_cast<size_t>(cbMultiByte)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
      }
      std::memcpy(lpMultiByteStr + out, bytes, len);
    }
    out += len;
    if (out > 0x7FFFFFFF) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
  }
  // Set only on success, and also when just measuring; the failure returns above leave the
  // caller's variable untouched.
  if (lpUsedDefaultChar != nullptr) *lpUsedDefaultChar = used_default ? TRUE : FALSE;
  return static_cast<int>(out);
}

// Counts bytes, not characters, and caps the result at the largest int.
int lstrlenA(LPCSTR lpString) {
  if (lpString == nullptr) return 0;
  size_t n = std::strlen(lpString);
  return n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(n);
}
