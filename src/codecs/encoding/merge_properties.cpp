/*
 * Fills gaps in the destination dictionary from the source; try_emplace never overwrites a key
 * already present.
 */
#include "codecs/encoding/merge_properties.h"

#include "codecs/metadata/image_properties.h"

namespace ketro {

void mergeProperties(const ImageProperties& source, ImageProperties& destination) {
    for (const auto& [key, value] : source) {
        destination.try_emplace(key, value);
    }
}

}  // namespace ketro
