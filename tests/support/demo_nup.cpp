// Writes the demo's .nup package: a base game whose modules carry the supported build, with a
// romfs large enough that the import shows its progress.
#include <iostream>

#include "nup/nup_writer.hpp"
#include "support/dump_writer.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: tavo_demo_nup <package.nup>\n";
    return 2;
  }
  namespace nt = tavo::nup::testing;
  nt::NupWriter w(argv[1]);
  uint32_t root = w.folder("base");
  uint32_t exefs = w.nested(root, "exefs");
  uint32_t romfs = w.nested(root, "romfs");
  for (const auto& module : tavo::testing::dump_modules())
    w.file(exefs, module, tavo::testing::module_bytes(tavo::testing::kSupportedBuildId), nt::Store::zstd);
  for (int i = 0; i < 24; ++i)
    w.generated(romfs, "data" + std::to_string(i) + ".arc", 4u << 20, nt::Store::zstd,
                [](char* data, size_t size, uint64_t offset) {
                  for (size_t k = 0; k < size; ++k) data[k] = static_cast<char>((offset + k) % 251);
                });
  w.content(tavo::nup::Kind::base, 0x0100ABCD00000000, 0, root, exefs, romfs);
  w.finish();
  return 0;
}
