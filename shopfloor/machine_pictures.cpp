#include "shopfloor/machine_pictures.h"

#include "foundation/resource_strings.h"
#include "resources/window_strings.h"

namespace {

using window_string::kMachinePictureNames;

// Image ids are 16300 + the image index the picture has in the row picture list.
constexpr BuiltinMachinePicture kPictures[] = {
    {16315, kMachinePictureNames[0]}, {16316, kMachinePictureNames[1]}, {16317, kMachinePictureNames[2]},
    {16318, kMachinePictureNames[3]}, {16319, kMachinePictureNames[4]}, {16320, kMachinePictureNames[5]},
};

}  // namespace

std::span<const BuiltinMachinePicture> BuiltinMachinePictures() { return kPictures; }

std::string BuiltinMachinePictureName(const BuiltinMachinePicture& picture) {
    return LoadResourceString(picture.nameId);
}
