// The DirectDraw result codes our stand-in returns, with their names and a one-line
// description each, in the order of the system's error table. One list: the constants
// below and the error table (runtime/error_tables.cpp) are both made from it.
#pragma once

#include <cstdint>

using HRESULT = int32_t;

// HRESULT is a signed 32-bit integer here, so the sign tells success from failure: DD_OK and
// DD_FALSE are zero or above, while each value in the list below has its top bit set and turns
// negative once cast. A caller can therefore test hr < 0 for failure without knowing the code.
// Both success codes stand outside the list, so an expansion of the list yields failures only, and
// code that looks up a result there has to deal with 0 and 1 itself.
constexpr HRESULT DD_OK = 0;
// A success code that is not zero. A test for hr < 0 lets it pass as success, while hr != DD_OK,
// or using the result as a plain condition, counts it among the failures. Code that may receive it
// has to choose its test with that in mind.
constexpr HRESULT DD_FALSE = 1;

// X(symbol, name as shown, value, description)
#define ZENTROVA_DDRAW_RESULTS(X) \
    X(ALREADYINITIALIZED, "DDERR_ALREADYINITIALIZED", 0x88760000 | 5, "This object is already initialized") \
    X(CANNOTATTACHSURFACE, "DDERR_CANNOTATTACHSURFACE", 0x88760000 | 10, "The surface cannot be attached to the surface asked for.") \
    X(CANNOTDETACHSURFACE, "DDERR_CANNOTDETACHSURFACE", 0x88760000 | 20, "The surface cannot be detached from the surface asked for.") \
    X(CURRENTLYNOTAVAIL, "DDERR_CURRENTLYNOTAVAIL", 0x88760000 | 40, "No support is available for this operation at present.") \
    X(EXCEPTION, "DDERR_EXCEPTION", 0x88760000 | 55, "An exception was raised while the operation ran.") \
    X(GENERIC, "DDERR_GENERIC", 0x80004005, "Generic failure.") \
    X(HEIGHTALIGN, "DDERR_HEIGHTALIGN", 0x88760000 | 90, "The height of the rectangle is not a multiple of the required alignment.") \
    X(INCOMPATIBLEPRIMARY, "DDERR_INCOMPATIBLEPRIMARY", 0x88760000 | 95, "The primary surface asked for does not match the existing primary surface.") \
    X(INVALIDCAPS, "DDERR_INVALIDCAPS", 0x88760000 | 100, "The capabilities passed to the call are not valid.") \
    X(INVALIDCLIPLIST, "DDERR_INVALIDCLIPLIST", 0x88760000 | 110, "The clip list given is not supported.") \
    X(INVALIDMODE, "DDERR_INVALIDMODE", 0x88760000 | 120, "The display mode asked for is not supported.") \
    X(INVALIDOBJECT, "DDERR_INVALIDOBJECT", 0x88760000 | 130, "The object passed is not a valid one.") \
    X(INVALIDPARAMS, "DDERR_INVALIDPARAMS", 0x80070057, "One or more of the parameters passed are not valid.") \
    X(INVALIDPIXELFORMAT, "DDERR_INVALIDPIXELFORMAT", 0x88760000 | 145, "The pixel format given is not valid.") \
    X(INVALIDRECT, "DDERR_INVALIDRECT", 0x88760000 | 150, "The rectangle given is not valid.") \
    X(LOCKEDSURFACES, "DDERR_LOCKEDSURFACES", 0x88760000 | 160, "One or more surfaces are locked, which stops the operation.") \
    X(NO3D, "DDERR_NO3D", 0x88760000 | 170, "No 3D support is present.") \
    X(NOALPHAHW, "DDERR_NOALPHAHW", 0x88760000 | 180, "Operation could not be carried out because there is no alpha accleration hardware present or available.") \
    X(NOCLIPLIST, "DDERR_NOCLIPLIST", 0x88760000 | 205, "No clip list is available.") \
    X(NOCOLORCONVHW, "DDERR_NOCOLORCONVHW", 0x88760000 | 210, "No colour conversion support is present.") \
    X(NOCOOPERATIVELEVELSET, "DDERR_NOCOOPERATIVELEVELSET", 0x88760000 | 212, "The cooperative level was not set before the call.") \
    X(NOCOLORKEY, "DDERR_NOCOLORKEY", 0x88760000 | 215, "The surface has no colour key.") \
    X(NOCOLORKEYHW, "DDERR_NOCOLORKEYHW", 0x88760000 | 220, "No support for colour keys is present.") \
    X(NODIRECTDRAWSUPPORT, "DDERR_NODIRECTDRAWSUPPORT", 0x88760000 | 222, "The display driver does not support this interface.") \
    X(NOEXCLUSIVEMODE, "DDERR_NOEXCLUSIVEMODE", 0x88760000 | 225, "The operation needs the exclusive mode.") \
    X(NOFLIPHW, "DDERR_NOFLIPHW", 0x88760000 | 230, "Flipping visible surfaces is not supported.") \
    X(NOGDI, "DDERR_NOGDI", 0x88760000 | 240, "No graphics device interface is present.") \
    X(NOMIRRORHW, "DDERR_NOMIRRORHW", 0x88760000 | 250, "No support for mirroring is present.") \
    X(NOTFOUND, "DDERR_NOTFOUND", 0x88760000 | 255, "The item asked for was not found.") \
    X(NOOVERLAYHW, "DDERR_NOOVERLAYHW", 0x88760000 | 260, "No support for overlays is present.") \
    X(OVERLAPPINGRECTS, "DDERR_OVERLAPPINGRECTS", 0x88760000 | 270, "The source and destination rectangles overlap on the same surface.") \
    X(NORASTEROPHW, "DDERR_NORASTEROPHW", 0x88760000 | 280, "No support for the raster operation is present.") \
    X(NOROTATIONHW, "DDERR_NOROTATIONHW", 0x88760000 | 290, "No support for rotation is present.") \
    X(NOSTRETCHHW, "DDERR_NOSTRETCHHW", 0x88760000 | 310, "No support for stretching is present.") \
    X(NOT4BITCOLOR, "DDERR_NOT4BITCOLOR", 0x88760000 | 316, "The surface is not a 4-bit palette surface.") \
    X(NOT4BITCOLORINDEX, "DDERR_NOT4BITCOLORINDEX", 0x88760000 | 317, "The surface is not a 4-bit colour-index surface.") \
    X(NOT8BITCOLOR, "DDERR_NOT8BITCOLOR", 0x88760000 | 320, "The surface is not an 8-bit colour surface.") \
    X(NOTEXTUREHW, "DDERR_NOTEXTUREHW", 0x88760000 | 330, "No support for textures is present.") \
    X(NOVSYNCHW, "DDERR_NOVSYNCHW", 0x88760000 | 335, "No support for vertical blank synchronisation is present.") \
    X(NOZBUFFERHW, "DDERR_NOZBUFFERHW", 0x88760000 | 340, "No support for depth buffers is present.") \
    X(NOZOVERLAYHW, "DDERR_NOZOVERLAYHW", 0x88760000 | 350, "No support for overlay depth ordering is present.") \
    X(OUTOFCAPS, "DDERR_OUTOFCAPS", 0x88760000 | 360, "The support needed by the operation is already in use.") \
    X(OUTOFMEMORY, "DDERR_OUTOFMEMORY", 0x8007000E, "There is not enough memory for the operation.") \
    X(OUTOFVIDEOMEMORY, "DDERR_OUTOFVIDEOMEMORY", 0x88760000 | 380, "There is not enough display memory for the operation.") \
    X(OVERLAYCANTCLIP, "DDERR_OVERLAYCANTCLIP", 0x88760000 | 382, "The overlay cannot be clipped.") \
    X(OVERLAYCOLORKEYONLYONEACTIVE, "DDERR_OVERLAYCOLORKEYONLYONEACTIVE", 0x88760000 | 384, "Only one colour key can be active on an overlay.") \
    X(PALETTEBUSY, "DDERR_PALETTEBUSY", 0x88760000 | 387, "The palette is busy.") \
    X(COLORKEYNOTSET, "DDERR_COLORKEYNOTSET", 0x88760000 | 400, "No source colour key has been set.") \
    X(SURFACEALREADYATTACHED, "DDERR_SURFACEALREADYATTACHED", 0x88760000 | 410, "The surface is already attached to the surface asked for.") \
    X(SURFACEALREADYDEPENDENT, "DDERR_SURFACEALREADYDEPENDENT", 0x88760000 | 420, "The surface already depends on the surface asked for.") \
    X(SURFACEBUSY, "DDERR_SURFACEBUSY", 0x88760000 | 430, "The surface is busy with another operation.") \
    X(CANTLOCKSURFACE, "DDERR_CANTLOCKSURFACE", 0x88760000 | 435, "The surface cannot be locked.") \
    X(SURFACEISOBSCURED, "DDERR_SURFACEISOBSCURED", 0x88760000 | 440, "The surface is hidden and cannot be reached.") \
    X(SURFACELOST, "DDERR_SURFACELOST", 0x88760000 | 450, "Access to this surface is being refused because the surface is gone. The DIRECTDRAWSURFACE object representing this surface should have Restore called on it.") \
    X(SURFACENOTATTACHED, "DDERR_SURFACENOTATTACHED", 0x88760000 | 460, "The surface asked for is not attached.") \
    X(TOOBIGHEIGHT, "DDERR_TOOBIGHEIGHT", 0x88760000 | 470, "The height asked for is too large.") \
    X(TOOBIGSIZE, "DDERR_TOOBIGSIZE", 0x88760000 | 480, "The size asked for is too large.") \
    X(TOOBIGWIDTH, "DDERR_TOOBIGWIDTH", 0x88760000 | 490, "The width asked for is too large.") \
    X(UNSUPPORTED, "DDERR_UNSUPPORTED", 0x80004001, "The operation is not supported.") \
    X(UNSUPPORTEDFORMAT, "DDERR_UNSUPPORTEDFORMAT", 0x88760000 | 510, "The pixel format asked for is not supported.") \
    X(UNSUPPORTEDMASK, "DDERR_UNSUPPORTEDMASK", 0x88760000 | 520, "The bit mask of the pixel format is not supported.") \
    X(INVALIDSTREAM, "DDERR_INVALIDSTREAM", 0x88760000 | 521, "The stream given is not valid.") \
    X(VERTICALBLANKINPROGRESS, "DDERR_VERTICALBLANKINPROGRESS", 0x88760000 | 537, "A vertical blank is in progress.") \
    X(WASSTILLDRAWING, "DDERR_WASSTILLDRAWING", 0x88760000 | 540, "Informs DirectDraw that the previous Blt which is transfering information to or from this Surface is incomplete.") \
    X(XALIGN, "DDERR_XALIGN", 0x88760000 | 560, "The horizontal position of the rectangle is not aligned as required.") \
    X(INVALIDDIRECTDRAWGUID, "DDERR_INVALIDDIRECTDRAWGUID", 0x88760000 | 561, "The driver identifier given is not known.") \
    X(DIRECTDRAWALREADYCREATED, "DDERR_DIRECTDRAWALREADYCREATED", 0x88760000 | 562, "A display object already exists for this process.") \
    X(NODIRECTDRAWHW, "DDERR_NODIRECTDRAWHW", 0x88760000 | 563, "The display has no hardware support.") \
    X(PRIMARYSURFACEALREADYEXISTS, "DDERR_PRIMARYSURFACEALREADYEXISTS", 0x88760000 | 564, "A primary surface already exists for this process.") \
    X(NOEMULATION, "DDERR_NOEMULATION", 0x88760000 | 565, "Software emulation is not available.") \
    X(REGIONTOOSMALL, "DDERR_REGIONTOOSMALL", 0x88760000 | 566, "The region passed is too small.") \
    X(CLIPPERISUSINGHWND, "DDERR_CLIPPERISUSINGHWND", 0x88760000 | 567, "The clipper already follows a window.") \
    X(NOCLIPPERATTACHED, "DDERR_NOCLIPPERATTACHED", 0x88760000 | 568, "No clipper is attached to the surface.") \
    X(NOHWND, "DDERR_NOHWND", 0x88760000 | 569, "No window has been given.") \
    X(HWNDSUBCLASSED, "DDERR_HWNDSUBCLASSED", 0x88760000 | 570, "The window has been subclassed.") \
    X(HWNDALREADYSET, "DDERR_HWNDALREADYSET", 0x88760000 | 571, "The window is already set and cannot change.") \
    X(NOPALETTEATTACHED, "DDERR_NOPALETTEATTACHED", 0x88760000 | 572, "No palette is attached to the surface.") \
    X(NOPALETTEHW, "DDERR_NOPALETTEHW", 0x88760000 | 573, "No support for palettes is present.") \
    X(BLTFASTCANTCLIP, "DDERR_BLTFASTCANTCLIP", 0x88760000 | 574, "A fast copy cannot be clipped.") \
    X(NOBLTHW, "DDERR_NOBLTHW", 0x88760000 | 575, "No support for block copies is present.") \
    X(NODDROPSHW, "DDERR_NODDROPSHW", 0x88760000 | 576, "No support for raster operations is present.") \
    X(OVERLAYNOTVISIBLE, "DDERR_OVERLAYNOTVISIBLE", 0x88760000 | 577, "The overlay is hidden.") \
    X(NOOVERLAYDEST, "DDERR_NOOVERLAYDEST", 0x88760000 | 578, "The overlay has no destination yet.") \
    X(INVALIDPOSITION, "DDERR_INVALIDPOSITION", 0x88760000 | 579, "The position given is not valid.") \
    X(NOTAOVERLAYSURFACE, "DDERR_NOTAOVERLAYSURFACE", 0x88760000 | 580, "The surface is not an overlay.") \
    X(EXCLUSIVEMODEALREADYSET, "DDERR_EXCLUSIVEMODEALREADYSET", 0x88760000 | 581, "Another object already holds the exclusive mode.") \
    X(NOTFLIPPABLE, "DDERR_NOTFLIPPABLE", 0x88760000 | 582, "The surface cannot be flipped.") \
    X(CANTDUPLICATE, "DDERR_CANTDUPLICATE", 0x88760000 | 583, "The surface cannot be duplicated.") \
    X(NOTLOCKED, "DDERR_NOTLOCKED", 0x88760000 | 584, "The surface is not locked.") \
    X(CANTCREATEDC, "DDERR_CANTCREATEDC", 0x88760000 | 585, "No device context can be created for the surface.") \
    X(NODC, "DDERR_NODC", 0x88760000 | 586, "The surface has no device context.") \
    X(WRONGMODE, "DDERR_WRONGMODE", 0x88760000 | 587, "The surface was made in another display mode.") \
    X(IMPLICITLYCREATED, "DDERR_IMPLICITLYCREATED", 0x88760000 | 588, "The surface was created with another one and cannot be restored alone.") \
    X(NOTPALETTIZED, "DDERR_NOTPALETTIZED", 0x88760000 | 589, "The surface is not palettised.") \
    X(UNSUPPORTEDMODE, "DDERR_UNSUPPORTEDMODE", 0x88760000 | 590, "The display mode is not supported.") \
    X(NOMIPMAPHW, "DDERR_NOMIPMAPHW", 0x88760000 | 591, "No support for mip maps is present.") \
    X(INVALIDSURFACETYPE, "DDERR_INVALIDSURFACETYPE", 0x88760000 | 592, "The kind of surface is wrong for the operation.") \
    X(NOOPTIMIZEHW, "DDERR_NOOPTIMIZEHW", 0x88760000 | 600, "No support for optimised surfaces is present.") \
    X(NOTLOADED, "DDERR_NOTLOADED", 0x88760000 | 601, "The optimised surface has not been loaded.") \
    X(NOFOCUSWINDOW, "DDERR_NOFOCUSWINDOW", 0x88760000 | 602, "No focus window has been set.") \
    X(DCALREADYCREATED, "DDERR_DCALREADYCREATED", 0x88760000 | 620, "A device context already exists for the surface.") \
    X(NONONLOCALVIDMEM, "DDERR_NONONLOCALVIDMEM", 0x88760000 | 630, "No non-local display memory is available.") \
    X(CANTPAGELOCK, "DDERR_CANTPAGELOCK", 0x88760000 | 640, "The surface cannot be locked in memory.") \
    X(CANTPAGEUNLOCK, "DDERR_CANTPAGEUNLOCK", 0x88760000 | 660, "The surface cannot be unlocked from memory.") \
    X(NOTPAGELOCKED, "DDERR_NOTPAGELOCKED", 0x88760000 | 680, "The surface is not locked in memory.") \
    X(MOREDATA, "DDERR_MOREDATA", 0x88760000 | 690, "There is more data than the buffer can hold.") \
    X(EXPIRED, "DDERR_EXPIRED ", 0x88760000 | 691, "The data have expired.") \
    X(VIDEONOTACTIVE, "DDERR_VIDEONOTACTIVE", 0x88760000 | 695, "The video port is not active.") \
    X(DEVICEDOESNTOWNSURFACE, "DDERR_DEVICEDOESNTOWNSURFACE", 0x88760000 | 699, "The surface belongs to another device.") \
    X(NOTINITIALIZED, "DDERR_NOTINITIALIZED", 0x800401F0, "An attempt was made to invoke an interface member of a DirectDraw object created by CoCreateInstance() before it was initialized.")

// Turns one row into one typed constant, using the symbol and the value and dropping the shown
// name and the text. The hexadecimal values do not fit a signed int, so they are unsigned, and the
// cast brings them into the signed HRESULT with the same bits. The parentheses of the cast also
// keep a value written as an OR in one piece. For SURFACELOST, 0x88760000 | 450 is 0x887601C2,
// which becomes DDERR_SURFACELOST = -2005532222. Compare results with the constant or cast first,
// since that signed number differs from the unsigned one once either is widened to 64 bits.
#define ZENTROVA_DD_CONSTANT(sym, name, value, text) constexpr HRESULT DDERR_##sym = static_cast<HRESULT>(value);
// Declares the whole set of DDERR_ constants in one step; HRESULT must already be defined at this
// point. A symbol used in two rows stops the build as a redefinition, but two rows with the same
// value would compile and be indistinguishable to a caller. Row order has no effect on the
// constants, though it matters to a table built from the same list. Most rows OR a small code into
// 0x88760000, while a few, such as INVALIDPARAMS with 0x80070057, give a complete value, so the
// low bits alone do not identify an error. The constants have internal linkage, so including this
// header in several source files causes no clash at link time. Only the helper macro is undefined
// afterwards: the list stays available for another expansion.
ZENTROVA_DDRAW_RESULTS(ZENTROVA_DD_CONSTANT)
#undef ZENTROVA_DD_CONSTANT
