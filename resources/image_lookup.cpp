/*
 * Finds a compiled-in image by binary search, which relies on the table's ascending ids; an absent
 * id gives null.
 */
#include <algorithm>

#include "resources/image_table.h"

const EmbeddedImage* FindProgramImage(uint32_t id) {
    const auto images = ProgramImages();
    const auto it = std::lower_bound(images.begin(), images.end(), id,
                                     [](const EmbeddedImage& image, uint32_t key) { return image.id < key; });
    return it != images.end() && it->id == id ? &*it : nullptr;
}
