// GDI subset: device contexts, bitmaps, pens, brushes, fonts, drawing, text and blits,
// all drawn by our own software rasterizer into 32-bit 0x00RRGGBB pixels.
//
// Conventions for the whole file:
// - Coordinates are device pixels (MM_TEXT); x grows to the right, y downwards.
// - RECT is half-open (see win32/types.h). Lines light their start pixel and never their
//   end pixel; Rectangle, Ellipse and FillRect leave out the right column and bottom row.
// - Handles are checked: a stale, deleted or wrong-kind handle makes the call fail with
//   its documented failure result and GetLastError() == ERROR_INVALID_HANDLE.
// - Every call may be made from any thread; two threads may draw into two DCs at once.
// - Narrow text is UTF-8; counts of characters given to text calls are byte counts.
#pragma once

#include "win32/error.h"
#include "win32/types.h"

// ---- Results and special values ---------------------------------------------------------
#define CLR_INVALID 0xFFFFFFFFUL
#define GDI_ERROR 0xFFFFFFFFUL
#define HGDI_ERROR ((HANDLE)(LONG_PTR)-1)

// ---- Object types (GetObjectType, GetCurrentObject) -------------------------------------
#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_METADC 4
#define OBJ_PAL 5
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_REGION 8
#define OBJ_METAFILE 9
#define OBJ_MEMDC 10
#define OBJ_EXTPEN 11
#define OBJ_ENHMETADC 12
#define OBJ_ENHMETAFILE 13
#define OBJ_COLORSPACE 14

// ---- Stock objects ----------------------------------------------------------------------
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define OEM_FIXED_FONT 10
#define ANSI_FIXED_FONT 11
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEVICE_DEFAULT_FONT 14
#define DEFAULT_PALETTE 15
#define SYSTEM_FIXED_FONT 16
#define DEFAULT_GUI_FONT 17
#define DC_BRUSH 18
#define DC_PEN 19

// ---- Pens -------------------------------------------------------------------------------
#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_DASHDOT 3
#define PS_DASHDOTDOT 4
#define PS_NULL 5
#define PS_INSIDEFRAME 6

// ---- Background mode, fill mode, binary raster operations (SetROP2) ---------------------
#define TRANSPARENT 1
#define OPAQUE 2

#define ALTERNATE 1
#define WINDING 2

#define R2_BLACK 1
#define R2_NOTMERGEPEN 2
#define R2_MASKNOTPEN 3
#define R2_NOTCOPYPEN 4
#define R2_MASKPENNOT 5
#define R2_NOT 6
#define R2_XORPEN 7
#define R2_NOTMASKPEN 8
#define R2_MASKPEN 9
#define R2_NOTXORPEN 10
#define R2_NOP 11
#define R2_MERGENOTPEN 12
#define R2_COPYPEN 13
#define R2_MERGEPENNOT 14
#define R2_MERGEPEN 15
#define R2_WHITE 16

// Stretch modes: all of them sample the nearest source pixel here.
#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4
#define STRETCH_ANDSCANS BLACKONWHITE
#define STRETCH_ORSCANS WHITEONBLACK
#define STRETCH_DELETESCANS COLORONCOLOR
#define STRETCH_HALFTONE HALFTONE

// ---- Ternary raster operations (BitBlt, StretchBlt) -------------------------------------
// Bits 16-23 hold the boolean function of pattern (P = 0xF0), source (S = 0xCC) and
// destination (D = 0xAA); the low word is ignored when the operation is evaluated.
#define SRCCOPY 0x00CC0020UL
#define SRCPAINT 0x00EE0086UL
#define SRCAND 0x008800C6UL
#define SRCINVERT 0x00660046UL
#define SRCERASE 0x00440328UL
#define NOTSRCCOPY 0x00330008UL
#define NOTSRCERASE 0x001100A6UL
#define MERGECOPY 0x00C000CAUL
#define MERGEPAINT 0x00BB0226UL
#define PATCOPY 0x00F00021UL
#define PATPAINT 0x00FB0A09UL
#define PATINVERT 0x005A0049UL
#define DSTINVERT 0x00550009UL
#define BLACKNESS 0x00000042UL
#define WHITENESS 0x00FF0062UL
#define NOMIRRORBITMAP 0x80000000UL
#define CAPTUREBLT 0x40000000UL

// ---- Text alignment (SetTextAlign) ------------------------------------------------------
#define TA_NOUPDATECP 0
#define TA_UPDATECP 1
#define TA_LEFT 0
#define TA_RIGHT 2
#define TA_CENTER 6
#define TA_TOP 0
#define TA_BOTTOM 8
#define TA_BASELINE 24

// ---- DrawTextA formats ------------------------------------------------------------------
#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_EXPANDTABS 0x00000040
#define DT_TABSTOP 0x00000080
#define DT_NOCLIP 0x00000100
#define DT_EXTERNALLEADING 0x00000200
#define DT_CALCRECT 0x00000400
#define DT_NOPREFIX 0x00000800

// ---- Fonts ------------------------------------------------------------------------------
#define LF_FACESIZE 32

#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_EXTRALIGHT 200
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_REGULAR 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define FW_EXTRABOLD 800
#define FW_HEAVY 900

#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define SYMBOL_CHARSET 2
#define SHIFTJIS_CHARSET 128
#define OEM_CHARSET 255

#define OUT_DEFAULT_PRECIS 0
#define OUT_STRING_PRECIS 1
#define OUT_CHARACTER_PRECIS 2
#define OUT_STROKE_PRECIS 3
#define OUT_TT_PRECIS 4
#define OUT_DEVICE_PRECIS 5
#define OUT_RASTER_PRECIS 6
#define OUT_TT_ONLY_PRECIS 7
#define OUT_OUTLINE_PRECIS 8

#define CLIP_DEFAULT_PRECIS 0
#define CLIP_CHARACTER_PRECIS 1
#define CLIP_STROKE_PRECIS 2

#define DEFAULT_QUALITY 0
#define DRAFT_QUALITY 1
#define PROOF_QUALITY 2
#define NONANTIALIASED_QUALITY 3
#define ANTIALIASED_QUALITY 4
#define CLEARTYPE_QUALITY 5

#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FF_DONTCARE 0x00
#define FF_ROMAN 0x10
#define FF_SWISS 0x20
#define FF_MODERN 0x30
#define FF_SCRIPT 0x40
#define FF_DECORATIVE 0x50

// A font request. lfHeight < 0 asks for that character height (the em size) in pixels,
// > 0 for that cell height (ascent + descent), 0 for the default size. lfFaceName is a
// UTF-8 family name matched by the system's font configuration; "" picks sans-serif.
typedef struct tagLOGFONTA {
  LONG lfHeight;
  LONG lfWidth;        // 0: the face's own proportions (other values are accepted and ignored)
  LONG lfEscapement;   // text is always horizontal: accepted and ignored
  LONG lfOrientation;  // likewise
  LONG lfWeight;       // FW_*; 0 means FW_NORMAL
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;  // NONANTIALIASED_QUALITY draws one-bit glyphs, the rest grey coverage
  BYTE lfPitchAndFamily;
  CHAR lfFaceName[LF_FACESIZE];
} LOGFONTA, *PLOGFONTA, *LPLOGFONTA;

// Metrics of the font selected into a DC, in pixels. tmHeight = tmAscent + tmDescent.
typedef struct tagTEXTMETRICA {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  BYTE tmFirstChar;
  BYTE tmLastChar;
  BYTE tmDefaultChar;
  BYTE tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
} TEXTMETRICA, *PTEXTMETRICA, *LPTEXTMETRICA;

// ---- Bitmaps and DIBs -------------------------------------------------------------------
#define BI_RGB 0L
#define BI_RLE8 1L
#define BI_RLE4 2L
#define BI_BITFIELDS 3L

#define DIB_RGB_COLORS 0
#define DIB_PAL_COLORS 1

// What GetObjectA gives for a bitmap. bmBits is always null (device-dependent bitmap).
typedef struct tagBITMAP {
  LONG bmType;        // 0
  LONG bmWidth;       // pixels
  LONG bmHeight;      // pixels
  LONG bmWidthBytes;  // bytes per row, even
  WORD bmPlanes;      // 1
  WORD bmBitsPixel;   // 1 for monochrome, 32 for colour
  LPVOID bmBits;
} BITMAP, *PBITMAP, *LPBITMAP;

typedef struct tagRGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
} RGBQUAD, *LPRGBQUAD;

// 40 bytes, as stored in files. biHeight > 0: rows bottom-up; < 0: top-down.
typedef struct tagBITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
} BITMAPINFOHEADER, *PBITMAPINFOHEADER, *LPBITMAPINFOHEADER;

typedef struct tagBITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
} BITMAPINFO, *PBITMAPINFO, *LPBITMAPINFO;

// ---- Device capabilities (GetDeviceCaps) ------------------------------------------------
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define LOGPIXELSX 88
#define LOGPIXELSY 90

// ---- System colours (GetSysColor, GetSysColorBrush, (HBRUSH)(COLOR_xxx + 1)) ------------
#ifndef COLOR_WINDOW
#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_DESKTOP COLOR_BACKGROUND
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_ACTIVEBORDER 10
#define COLOR_INACTIVEBORDER 11
#define COLOR_APPWORKSPACE 12
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_3DFACE COLOR_BTNFACE
#define COLOR_BTNSHADOW 16
#define COLOR_3DSHADOW COLOR_BTNSHADOW
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_INACTIVECAPTIONTEXT 19
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_3DHIGHLIGHT COLOR_BTNHIGHLIGHT
#define COLOR_3DDKSHADOW 21
#define COLOR_3DLIGHT 22
#define COLOR_INFOTEXT 23
#define COLOR_INFOBK 24
#define COLOR_HOTLIGHT 26
#define COLOR_GRADIENTACTIVECAPTION 27
#define COLOR_GRADIENTINACTIVECAPTION 28
#define COLOR_MENUHILIGHT 29
#define COLOR_MENUBAR 30
#endif

// ---- Stock objects, object queries, deletion --------------------------------------------

// A stock pen, brush or font; the same handle on every call. Null (ERROR_INVALID_PARAMETER)
// for an unknown index and for DEFAULT_PALETTE, DC_BRUSH and DC_PEN, which we do not keep.
HGDIOBJ GetStockObject(int i);
// OBJ_PEN, OBJ_BRUSH, OBJ_FONT, OBJ_BITMAP, OBJ_DC (a window's DC) or OBJ_MEMDC; 0 when h
// is not a live GDI object (ERROR_INVALID_HANDLE).
DWORD GetObjectType(HGDIOBJ h);
// Copies the description of h into pv (at most c bytes) and returns the bytes written:
// BITMAP for a bitmap, LOGFONTA for a font. pv null returns the size needed. 0 on failure.
int GetObjectA(HANDLE h, int c, LPVOID pv);
// Destroys a pen, brush, font or bitmap. Fails (0) for an invalid handle
// (ERROR_INVALID_HANDLE) and for an object still selected into some DC
// (ERROR_INVALID_PARAMETER); the object then stays usable. Stock objects: success, no-op.
BOOL DeleteObject(HGDIOBJ ho);

// ---- Device contexts --------------------------------------------------------------------

// A new memory DC, owned by the caller (DeleteDC). It holds the 1x1 monochrome default
// bitmap, BLACK_PEN, WHITE_BRUSH, SYSTEM_FONT, position (0,0), text black, bk white,
// OPAQUE, ALTERNATE, R2_COPYPEN. hdc is the DC it is compatible with (null: the screen).
HDC CreateCompatibleDC(HDC hdc);
// Ends a memory DC made by CreateCompatibleDC. Objects selected into it survive and may
// then be deleted. Window DCs are released by the windows layer, not here (fails).
BOOL DeleteDC(HDC hdc);
// The object of `type` (OBJ_PEN, OBJ_BRUSH, OBJ_FONT, OBJ_BITMAP) selected into hdc; not
// owned by the caller. A window DC gives a pseudo bitmap describing its framebuffer.
HGDIOBJ GetCurrentObject(HDC hdc, UINT type);
// Selects a pen, brush, font or bitmap and returns the object of the same kind it
// replaced; null on failure. A bitmap goes only into a memory DC (every memory DC is
// compatible with the one 32-bit display, so colour and monochrome bitmaps both fit) and
// into one DC at a time (ERROR_INVALID_PARAMETER otherwise); the stock 1x1 default
// bitmap may sit in any number of DCs.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h);
// Device facts: HORZRES/VERTRES (the bitmap or framebuffer size), BITSPIXEL (32 or 1),
// PLANES (1), LOGPIXELSX/Y (96). 0 on failure.
int GetDeviceCaps(HDC hdc, int index);

// ---- Bitmaps ----------------------------------------------------------------------------

// A bitmap in the format of the DC: 32-bit colour for a window DC or a memory DC holding a
// colour bitmap; monochrome for a memory DC holding its default bitmap. cx or cy == 0
// gives a 1x1 monochrome bitmap. Pixels start black. Null on failure: negative sizes
// (ERROR_INVALID_PARAMETER), more than 32767 pixels a side or more than 1 GiB of pixels
// (ERROR_NOT_ENOUGH_MEMORY), a bad DC (ERROR_INVALID_HANDLE).
HBITMAP CreateCompatibleBitmap(HDC hdc, int cx, int cy);
// A bitmap of nBitCount 1 (monochrome) or 32 (colour) with nPlanes 1; other depths fail
// (ERROR_INVALID_PARAMETER). lpBits, when not null, holds the initial rows top-down, each
// padded to an even number of bytes (1 bpp: leftmost pixel in the high bit, 1 = white;
// 32 bpp: 0x00RRGGBB). Size limits and results as CreateCompatibleBitmap.
HBITMAP CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const void* lpBits);

// Reads `cLines` scan lines from `start` (counted from the bottom for a bottom-up header)
// of hbm into lpvBits as 32-bit BI_RGB (blue in the low byte) and returns the lines
// copied. lpvBits null: fills lpbmi->bmiHeader with the bitmap's size and format (32-bit
// BI_RGB, bottom-up) and returns nonzero. The bitmap may be selected into a DC. 0 on
// failure (a bad handle, a header that is not 32-bit BI_RGB, DIB_PAL_COLORS).
int GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, LPBITMAPINFO lpbmi,
              UINT usage);
// Writes scan lines into hbm from 32-bit BI_RGB rows; the same row rules as GetDIBits. A
// selected bitmap may be written (our DCs read the bitmap live). Returns the lines
// copied; 0 on failure (ERROR_INVALID_PARAMETER / ERROR_INVALID_HANDLE).
int SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, const void* lpBits,
              const BITMAPINFO* lpbmi, UINT ColorUse);

// ---- Pens, brushes, colours -------------------------------------------------------------

// PS_SOLID draws with round ends and joins for widths above 1; widths 0 and 1 draw one
// pixel. PS_NULL draws nothing. Dashed styles and PS_INSIDEFRAME draw as PS_SOLID. Null on failure
// (ERROR_INVALID_PARAMETER for an unknown style or a width above 4096).
HPEN CreatePen(int iStyle, int cWidth, COLORREF color);
// A solid brush of that colour (the high byte is ignored). Owned by the caller.
HBRUSH CreateSolidBrush(COLORREF color);
// The colour of a system colour index (COLOR_*); 0 for an unknown index.
DWORD GetSysColor(int nIndex);
// A shared, never-deleted brush of a system colour; null for an unknown index.
HBRUSH GetSysColorBrush(int nIndex);

COLORREF SetTextColor(HDC hdc, COLORREF color);  // previous colour; CLR_INVALID on failure
COLORREF GetTextColor(HDC hdc);                  // CLR_INVALID on failure
COLORREF SetBkColor(HDC hdc, COLORREF color);    // previous colour; CLR_INVALID on failure
COLORREF GetBkColor(HDC hdc);                    // CLR_INVALID on failure
int SetBkMode(HDC hdc, int mode);                // TRANSPARENT/OPAQUE; previous mode; 0 on failure
int GetBkMode(HDC hdc);                          // 0 on failure
int SetROP2(HDC hdc, int rop2);                  // R2_*; previous mode; 0 on failure
int GetROP2(HDC hdc);                            // 0 on failure
int SetPolyFillMode(HDC hdc, int mode);          // ALTERNATE/WINDING; previous mode; 0 on failure
int GetPolyFillMode(HDC hdc);                    // 0 on failure
int SetStretchBltMode(HDC hdc, int mode);        // previous mode; 0 on failure
int GetStretchBltMode(HDC hdc);                  // 0 on failure

// ---- Lines and shapes -------------------------------------------------------------------
// Lines are drawn with the DC's pen and ROP2; shapes fill with its brush. Everything is
// clipped to the DC's bitmap or framebuffer; drawing wholly outside it succeeds.

// Moves the current position; the old one goes to *lppt unless null.
BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT lppt);
// The current position goes to *lppt.
BOOL GetCurrentPositionEx(HDC hdc, LPPOINT lppt);
// A line from the current position to (x,y), (x,y) itself not drawn; the position moves
// there. Pixels follow Bresenham along the major axis with y (or x) rounded half up:
// the minor coordinate at step i is floor(minor0 + i * dminor / dmajor + 1/2).
BOOL LineTo(HDC hdc, int x, int y);
// Segments through cpt >= 2 points, each drawn as by LineTo (the last point not drawn);
// the current position is neither used nor changed.
BOOL Polyline(HDC hdc, const POINT* apt, int cpt);
// Fills [left,right) x [top,bottom) with hbr (a brush, or (HBRUSH)(COLOR_xxx + 1)); the
// DC's pen, ROP2 and position are not used. An empty rectangle draws nothing (success).
int FillRect(HDC hdc, const RECT* lprc, HBRUSH hbr);
// Outline with the pen on columns left and right-1 and rows top and bottom-1 (1-pixel
// pen), interior with the brush. With the null pen only [left,right-1) x [top,bottom-1)
// is filled.
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
// The ellipse through the centres of the pixels on the box's edges (columns left and
// right-1, rows top and bottom-1): a pixel is inside when its centre lies within half a
// pixel of the curve's chord through its row or through its column. Outline with the
// pen (the inside pixels that have a neighbour outside, for a 1-pixel pen), inside with
// the brush.
BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom);
// A closed polygon through cpt >= 2 points: inside (pixel centres strictly inside, by the
// DC's fill mode; edges half-open in y) with the brush, outline with the pen.
BOOL Polygon(HDC hdc, const POINT* apt, int cpt);
// Writes one pixel; returns the colour actually stored (black or white on a monochrome
// bitmap), or (COLORREF)-1 when (x,y) lies outside the bitmap or on failure.
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color);
// The colour at (x,y); CLR_INVALID outside the bitmap or on failure.
COLORREF GetPixel(HDC hdc, int x, int y);

// ---- Fonts and text ---------------------------------------------------------------------

// A font from a LOGFONTA (see there). Owned by the caller. Null on failure.
HFONT CreateFontIndirectA(const LOGFONTA* lplf);
HFONT CreateFontA(int cHeight, int cWidth, int cEscapement, int cOrientation, int cWeight,
                  DWORD bItalic, DWORD bUnderline, DWORD bStrikeOut, DWORD iCharSet,
                  DWORD iOutPrecision, DWORD iClipPrecision, DWORD iQuality, DWORD iPitchAndFamily,
                  LPCSTR pszFaceName);
// Metrics of the selected font.
BOOL GetTextMetricsA(HDC hdc, LPTEXTMETRICA lptm);
// Width (sum of advances) and height (tmHeight) of c bytes of UTF-8 text in the selected
// font; control characters (CR, LF, TAB) take no room and break no line. 0 on failure
// (c < 0: ERROR_INVALID_PARAMETER).
BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR lpString, int c, LPSIZE psizl);
UINT SetTextAlign(HDC hdc, UINT align);  // TA_*; previous alignment; GDI_ERROR on failure
UINT GetTextAlign(HDC hdc);              // GDI_ERROR on failure
// Draws c bytes of UTF-8 text with (x,y) the reference point of the DC's text alignment
// (default: the top-left of the text cell). OPAQUE paints the cell in the bk colour first.
BOOL TextOutA(HDC hdc, int x, int y, LPCSTR lpString, int c);
// Formats text in *lprc (see the DT_* flags) and returns its height in pixels, or with
// DT_VCENTER/DT_BOTTOM the distance from lprc->top to the bottom of the text; 0 on
// failure. cchText -1 means NUL-terminated. DT_CALCRECT measures only and adjusts *lprc.
int DrawTextA(HDC hdc, LPCSTR lpchText, int cchText, LPRECT lprc, UINT format);

// ---- Blits ------------------------------------------------------------------------------

// Combines a cx x cy block of hdcSrc at (x1,y1) with the destination at (x,y) and the
// destination DC's brush by the ternary raster operation `rop`. Source and destination
// may be the same DC and may overlap. Clipped to both bitmaps: destination pixels whose
// source lies outside the source bitmap are left alone. hdcSrc may be null when
// rop does not use the source. Monochrome and colour convert with the DCs' text and bk
// colours. Fails for negative sizes (ERROR_INVALID_PARAMETER) and bad handles.
BOOL BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop);
// As BitBlt with the source block (xSrc,ySrc,wSrc,hSrc) scaled to the destination block
// by nearest-pixel sampling; opposite signs of the widths (heights) mirror. A zero size
// draws nothing and succeeds.
BOOL StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc,
                int ySrc, int wSrc, int hSrc, DWORD rop);
// Copies (SRCCOPY) the source block scaled to the destination block by nearest-pixel
// sampling, leaving out source pixels whose colour equals crTransparent (compared as
// 0x00BBGGRR COLORREF without the high byte). FALSE for negative or zero sizes
// (ERROR_INVALID_PARAMETER), a bad handle, or a null source.
BOOL TransparentBlt(HDC hdcDest, int xoriginDest, int yoriginDest, int wDest, int hDest, HDC hdcSrc,
                    int xoriginSrc, int yoriginSrc, int wSrc, int hSrc, UINT crTransparent);
