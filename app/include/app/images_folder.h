// Where the program finds its firmware images, and the image-store names below a chosen root.
#pragma once

#include "firmware/image_store.h"

#include <cstdint>
#include <string>

namespace app {

class Profile;

// The directory of the running executable, ending with '/'.
std::string GetProgramFolder();

// The images root, ending with '/': the folder the profile names ("ImagesFolder"); else the
// program folder's "Images" (any case) where it exists, as in a build tree or a portable copy;
// else, for an installed program that cannot write beside itself, the per-user data folder
// ($XDG_DATA_HOME, default ~/.local/share, then "Tessan 3/Images/"); else the program folder's
// "Images/" to be created.
std::string ChooseImagesRoot(Profile& profile, const std::string& programFolder);

// firmware::GetImageNames below an images root of any name.
bool ImageNamesIn(const std::string& imagesRoot, uint8_t family, uint8_t platform,
                  uint8_t generation, firmware::ImageNames& names);

} // namespace app
