#pragma once

#include <filesystem>

namespace nimbar {

// Unpacks a zstd-compressed tar archive (ustar or pax) into `destination`,
// which must exist and be empty. Only regular files, folders and links
// that stay inside are taken; an absolute or ".." path, a name given twice,
// a path through a link, or any other entry type refuses the whole archive
// with signature. Read and write failures throw std::system_error.
void nimbarExtractArchive(const std::filesystem::path& archive,
                          const std::filesystem::path& destination);

}  // namespace nimbar
