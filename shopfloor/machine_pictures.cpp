#include "shopfloor/machine_pictures.h"

namespace {

// Image ids are 16300 + the image index the picture has in the row picture list.
constexpr BuiltinMachinePicture kPictures[] = {
    {16315, "Lathe"},   {16316, "Milling Machine"}, {16317, "Machining Center"},
    {16318, "Grinder"}, {16319, "Router"},          {16320, "Punch Press"},
};

}  // namespace

std::span<const BuiltinMachinePicture> BuiltinMachinePictures() { return kPictures; }
