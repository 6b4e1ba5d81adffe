#pragma once

namespace ketro {

/// Prepares Exiv2 for use by this program, once per process: turns on the ISO base media file
/// reader (so HEIC, AVIF, JPEG XL and CR3 files give their metadata), initialises the XMP toolkit
/// with a lock so that several threads may parse and serialise XMP at once, and silences Exiv2's
/// log so that nothing is printed. Call it before any Exiv2 use; later calls are cheap.
/// Never throws. Any thread.
void ensureExiv2Initialised() noexcept;

}  // namespace ketro
