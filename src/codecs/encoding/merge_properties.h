#pragma once

namespace ketro {

class ImageProperties;

/// Adds every key of `source` that `destination` lacks, with its value; for a key present in both,
/// `destination` keeps its own value (sub-dictionaries are not merged key by key). Any thread.
void mergeProperties(const ImageProperties& source, ImageProperties& destination);

}  // namespace ketro
