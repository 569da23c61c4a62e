// Folder names of the magic-face files, shared by the lobby that writes them and the avatar show
// that plays them.
#pragma once

namespace avatar
{

// Below the user's data folder of the edition (platform::FoldersOf(...).data).
inline constexpr char kMagicFaceRoot[] = "Avata/magicface";

// Gender folders inside kMagicFaceRoot. The file system is case-sensitive, so the writer and
// every reader use these constants and never spell the names themselves.
inline constexpr char kMagicFaceMaleFolder[] = "Male";
inline constexpr char kMagicFaceFemaleFolder[] = "FeMale";
inline constexpr char kMagicFaceListFolder[] = "list";

// The gender folder for a gender code of the magic-face list (0 female, 1 male, 2 list);
// null for any other code.
[[nodiscard]] constexpr const char* MagicFaceGenderFolder(int gender)
{
    switch (gender)
    {
    case 0:
        return kMagicFaceFemaleFolder;
    case 1:
        return kMagicFaceMaleFolder;
    case 2:
        return kMagicFaceListFolder;
    default:
        return nullptr;
    }
}

} // namespace avatar
