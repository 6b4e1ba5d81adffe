#pragma once

#include <filesystem>
#include <optional>

#include "codecs/core/decoded_image.h"
#include "codecs/metadata/image_properties.h"
#include "model/output_settings.h"
#include "processing/working_encoding.h"

namespace ketro {

/// The source resized into the box of `settings` and turned upright while it is decoded a strip at
/// a time, so that the whole picture is never held: the decode's facts with the finished picture
/// (orientation 1). The samples are those of decoding the whole picture, resizing it to the box
/// turned back by its orientation and turning the result (resizeOrientedImage).
///
/// None when this does not apply and the whole-image road must run: the calling thread's budget
/// (threadBudget) has more than one thread, no resize is asked for, the box is not a usable one or
/// leaves the size as it is, no row reader takes the file (openRowReader), or the whole-image
/// decoder would decode it at a reduced scale for the box.
/// `properties` as openRowReader takes them. Throws what the row reader throws on a damaged file.
/// Any thread.
[[nodiscard]] std::optional<DecodedImage> resizeWhileDecoding(
    const std::filesystem::path& source, const OutputSettings& settings,
    const std::optional<ImageProperties>& properties, WorkingEncoding encoding);

}  // namespace ketro
