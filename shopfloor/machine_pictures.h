#pragma once
// The machine pictures a shop-floor machine can show (its picture index counts from the first
// one): the picture library's when one is installed, else the program's own, named here.

#include <cstdint>
#include <span>
#include <string>

inline constexpr int kFirstMachinePicture = 15;

struct BuiltinMachinePicture {
    uint32_t imageId;  // among the program's images
    uint32_t nameId;   // its name's string-table text
};

// The program's own pictures, in picture-index order.
std::span<const BuiltinMachinePicture> BuiltinMachinePictures();
// The picture's name in the current resource module's words.
std::string BuiltinMachinePictureName(const BuiltinMachinePicture& picture);
