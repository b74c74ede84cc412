// The .nup header and table of contents, and the checking pass the unpacker makes over every
// tree before it clears anything. The input is a package: its first 128 bytes are the header,
// read against the input's own length; the rest is read as the table of contents.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "nup/nup_format.hpp"
#include "nup/nup_tree.hpp"

using namespace tavo::nup;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t header_size = std::min(size, kHeaderSize);
  auto header = parse_nup_header(Bytes(data, header_size), size);
  auto toc = parse_nup_toc(std::vector<uint8_t>(data + header_size, data + size));
  if (!toc) return 0;
  if (header) (void)nup_marker(*header, *toc);

  TreeWalk walk(*toc, size);
  for (const NupJob& job : plan_nup_jobs(*toc)) {
    for (uint32_t index : {job.exefs, job.romfs})
      if (index != kNoFolder && index < toc->folder_count()) (void)nup_subtree_size(walk, index);
  }
  for (const FileRecord& file : toc->files) (void)check_nup_file_name(toc->name(file.name));
  return 0;
}
