// The stand-in's structures have the Windows layout, member by member, and
// its types the Windows sizes: the library and the platform exchange these
// blocks by address.
#include <gtest/gtest.h>

#include <cstddef>

#include "platform/win32.h"

namespace {

// Compares structure sizes and member offsets with fixed numbers at run time, so a mismatch is
// reported under the member's name instead of stopping the build. AT turns a type and a member
// into a Member record, and ExpectLayout checks a list of such records. Structures that hold
// pointers or handles are checked by one set of tests where pointers are 64 bits wide and by a
// shorter one otherwise, while the remaining tests apply to both. The tests share no state and may
// run in any order.
struct Member {
  const char* name;
  size_t offset;
  size_t expected;
};

// The same argument is both turned into text and measured, so the printed name can't differ from
// the member checked: AT(DEVMODEW, dmSize, 68) gives "DEVMODEW.dmSize", its real offset and 68.
#define AT(type, member, expected) \
  Member { #type "." #member, offsetof(type, member), expected }

// EXPECT, not ASSERT, lets the loop run on after a mismatch. A member of the wrong size shifts
// those after it, and the first name reported then points at the place where the layout goes
// wrong.
void ExpectLayout(const std::vector<Member>& members) {
  for (const Member& m : members) EXPECT_EQ(m.offset, m.expected) << m.name;
}

TEST(PlatformLayout, ScalarTypesHaveWindowsSizes) {
  EXPECT_EQ(sizeof(DWORD), 4u);
  EXPECT_EQ(sizeof(UINT), 4u);
  // LONG stays 4 bytes on 64-bit Windows too, whereas long is 8 bytes on 64-bit Linux, so a plain
  // alias of long would fail here.
  EXPECT_EQ(sizeof(LONG), 4u);
  EXPECT_EQ(sizeof(BOOL), 4u);
  EXPECT_EQ(sizeof(INT), 4u);
  EXPECT_EQ(sizeof(WORD), 2u);
  EXPECT_EQ(sizeof(BYTE), 1u);
  // wchar_t is usually 4 bytes on Linux, so WCHAR needs a 16-bit type there; the tests accordingly
  // write names as u"" literals.
  EXPECT_EQ(sizeof(WCHAR), 2u);
  // These message types can carry a pointer, so their width follows the pointer and not a fixed
  // number.
  EXPECT_EQ(sizeof(LPARAM), sizeof(void*));
  EXPECT_EQ(sizeof(WPARAM), sizeof(void*));
  EXPECT_EQ(sizeof(LRESULT), sizeof(void*));
  EXPECT_EQ(sizeof(UINT_PTR), sizeof(void*));
  // Size alone doesn't tell signed from unsigned: -1 must stay negative as a LONG, but wrap to
  // 0xFFFFFFFF as a DWORD.
  EXPECT_LT(LONG{-1}, 0);
  EXPECT_GT(DWORD(-1), 0u);
}

#if UINTPTR_MAX > 0xFFFFFFFFu
TEST(PlatformLayout, PrintDlgW64) {
  EXPECT_EQ(sizeof(PRINTDLGW), 120u);
  // Natural alignment leaves two gaps: bytes 4 to 7 after lStructSize, and bytes 54 and 55 after
  // the five 2-byte fields that start at 44, which puts hInstance at 56.
  ExpectLayout({AT(PRINTDLGW, lStructSize, 0), AT(PRINTDLGW, hwndOwner, 8),
                AT(PRINTDLGW, hDevMode, 16), AT(PRINTDLGW, hDevNames, 24), AT(PRINTDLGW, hDC, 32),
                AT(PRINTDLGW, Flags, 40), AT(PRINTDLGW, nFromPage, 44), AT(PRINTDLGW, nToPage, 46),
                AT(PRINTDLGW, nMinPage, 48), AT(PRINTDLGW, nMaxPage, 50),
                AT(PRINTDLGW, nCopies, 52), AT(PRINTDLGW, hInstance, 56),
                AT(PRINTDLGW, lCustData, 64), AT(PRINTDLGW, lpfnPrintHook, 72),
                AT(PRINTDLGW, lpfnSetupHook, 80), AT(PRINTDLGW, lpPrintTemplateName, 88),
                AT(PRINTDLGW, lpSetupTemplateName, 96), AT(PRINTDLGW, hPrintTemplate, 104),
                AT(PRINTDLGW, hSetupTemplate, 112)});
}

TEST(PlatformLayout, DocInfoAndDibSection64) {
  // fwType ends at byte 36; the size is rounded up to 40 because the pointers need 8-byte
  // alignment.
  EXPECT_EQ(sizeof(DOCINFOW), 40u);
  ExpectLayout({AT(DOCINFOW, cbSize, 0), AT(DOCINFOW, lpszDocName, 8), AT(DOCINFOW, lpszOutput, 16),
                AT(DOCINFOW, lpszDatatype, 24), AT(DOCINFOW, fwType, 32)});
  EXPECT_EQ(sizeof(BITMAP), 32u);
  ExpectLayout({AT(BITMAP, bmType, 0), AT(BITMAP, bmWidth, 4), AT(BITMAP, bmHeight, 8),
                AT(BITMAP, bmWidthBytes, 12), AT(BITMAP, bmPlanes, 16), AT(BITMAP, bmBitsPixel, 18),
                AT(BITMAP, bmBits, 24)});
  // The 32-byte BITMAP and the 40-byte header put dsBitfields at 72. Its three DWORDs end at 84,
  // the handle moves up to 88, and the total of 100 is rounded up to 104.
  EXPECT_EQ(sizeof(DIBSECTION), 104u);
  ExpectLayout({AT(DIBSECTION, dsBm, 0), AT(DIBSECTION, dsBmih, 32),
                AT(DIBSECTION, dsBitfields, 72), AT(DIBSECTION, dshSection, 88),
                AT(DIBSECTION, dsOffset, 96)});
}
#else
TEST(PlatformLayout, PrintDlgWAndDocInfo32) {
  // The 32-bit structure is packed: six 4-byte fields, five 2-byte ones and eight more 4-byte ones
  // make 24 + 10 + 32 = 66. Natural alignment would give 68.
  EXPECT_EQ(sizeof(PRINTDLGW), 66u);
  EXPECT_EQ(sizeof(DOCINFOW), 20u);
}
#endif

TEST(PlatformLayout, DevModeW) {
  EXPECT_EQ(sizeof(DEVMODEW), 220u);
  // Offsets that occur twice are union members sharing storage: dmPosition begins at 76 like
  // dmOrientation, and dmNup lies over dmDisplayFlags at 180. The structure holds no pointers, so
  // the numbers suit both pointer widths.
  ExpectLayout({AT(DEVMODEW, dmDeviceName, 0),
                AT(DEVMODEW, dmSpecVersion, 64),
                AT(DEVMODEW, dmDriverVersion, 66),
                AT(DEVMODEW, dmSize, 68),
                AT(DEVMODEW, dmDriverExtra, 70),
                AT(DEVMODEW, dmFields, 72),
                AT(DEVMODEW, dmOrientation, 76),
                AT(DEVMODEW, dmPaperSize, 78),
                AT(DEVMODEW, dmPaperLength, 80),
                AT(DEVMODEW, dmPaperWidth, 82),
                AT(DEVMODEW, dmScale, 84),
                AT(DEVMODEW, dmCopies, 86),
                AT(DEVMODEW, dmDefaultSource, 88),
                AT(DEVMODEW, dmPrintQuality, 90),
                AT(DEVMODEW, dmPosition, 76),
                AT(DEVMODEW, dmDisplayOrientation, 84),
                AT(DEVMODEW, dmDisplayFixedOutput, 88),
                AT(DEVMODEW, dmColor, 92),
                AT(DEVMODEW, dmDuplex, 94),
                AT(DEVMODEW, dmYResolution, 96),
                AT(DEVMODEW, dmTTOption, 98),
                AT(DEVMODEW, dmCollate, 100),
                AT(DEVMODEW, dmFormName, 102),
                AT(DEVMODEW, dmLogPixels, 166),
                AT(DEVMODEW, dmBitsPerPel, 168),
                AT(DEVMODEW, dmPelsWidth, 172),
                AT(DEVMODEW, dmPelsHeight, 176),
                AT(DEVMODEW, dmDisplayFlags, 180),
                AT(DEVMODEW, dmNup, 180),
                AT(DEVMODEW, dmDisplayFrequency, 184),
                AT(DEVMODEW, dmICMMethod, 188),
                AT(DEVMODEW, dmICMIntent, 192),
                AT(DEVMODEW, dmMediaType, 196),
                AT(DEVMODEW, dmDitherType, 200),
                AT(DEVMODEW, dmReserved1, 204),
                AT(DEVMODEW, dmReserved2, 208),
                AT(DEVMODEW, dmPanningWidth, 212),
                AT(DEVMODEW, dmPanningHeight, 216)});
}

TEST(PlatformLayout, BitmapInfoDevNamesAndSmallStructures) {
  EXPECT_EQ(sizeof(BITMAPINFOHEADER), 40u);
  ExpectLayout({AT(BITMAPINFOHEADER, biSize, 0), AT(BITMAPINFOHEADER, biWidth, 4),
                AT(BITMAPINFOHEADER, biHeight, 8), AT(BITMAPINFOHEADER, biPlanes, 12),
                AT(BITMAPINFOHEADER, biBitCount, 14), AT(BITMAPINFOHEADER, biCompression, 16),
                AT(BITMAPINFOHEADER, biSizeImage, 20), AT(BITMAPINFOHEADER, biXPelsPerMeter, 24),
                AT(BITMAPINFOHEADER, biYPelsPerMeter, 28), AT(BITMAPINFOHEADER, biClrUsed, 32),
                AT(BITMAPINFOHEADER, biClrImportant, 36)});
  // The 40-byte header is followed by a colour table declared with one 4-byte RGBQUAD.
  EXPECT_EQ(sizeof(BITMAPINFO), 44u);
  EXPECT_EQ(sizeof(RGBQUAD), 4u);
  ExpectLayout({AT(RGBQUAD, rgbBlue, 0), AT(RGBQUAD, rgbGreen, 1), AT(RGBQUAD, rgbRed, 2),
                AT(RGBQUAD, rgbReserved, 3)});
  EXPECT_EQ(sizeof(DEVNAMES), 8u);
  ExpectLayout({AT(DEVNAMES, wDriverOffset, 0), AT(DEVNAMES, wDeviceOffset, 2),
                AT(DEVNAMES, wOutputOffset, 4), AT(DEVNAMES, wDefault, 6)});
  EXPECT_EQ(sizeof(POINTL), 8u);
}

// The library's flag words are composed from the named flags; a wrong bit in
// any of them shows here.
TEST(PlatformLayout, DialogFlagWordsComposeFromNamedFlags) {
  const DWORD base = PD_HIDEPRINTTOFILE | PD_USEDEVMODECOPIESANDCOLLATE;
  // base is 0x140000; adding 0x400, 0x40, 8 and 4 gives 0x14044C.
  EXPECT_EQ(base | PD_RETURNDEFAULT | PD_PRINTSETUP | PD_NOPAGENUMS | PD_NOSELECTION, 0x14044Cu);
  EXPECT_EQ(base | PD_RETURNDEFAULT | PD_PRINTSETUP | PD_PAGENUMS | PD_SELECTION, 0x140443u);
  EXPECT_EQ(base | PD_PRINTSETUP | PD_NOPAGENUMS | PD_NOSELECTION, 0x14004Cu);
  EXPECT_EQ(base | PD_RETURNDC | PD_PAGENUMS | PD_SELECTION, 0x140103u);
  EXPECT_EQ(GPTR, GMEM_FIXED | GMEM_ZEROINIT);
  EXPECT_EQ(GHND, GMEM_MOVEABLE | GMEM_ZEROINIT);
  // HGDI_ERROR is -1 as a handle and not null, so a null check alone doesn't catch it.
  EXPECT_EQ(reinterpret_cast<intptr_t>(HGDI_ERROR), -1);
}

}  // namespace
