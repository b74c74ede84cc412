// Writes the demo's .nup package: a base game whose modules carry the supported build, with a
// romfs large enough that the import shows its progress, and the game's add-on.
#include <iostream>
#include <string>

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
  // The add-on the game needs, so that the unpacked package can be built.
  uint32_t addon = w.folder("addon");
  uint32_t addon_romfs = w.nested(addon, "romfs");
  w.file(addon_romfs, "extra.arc", std::string(64 * 1024, '\x5a'), nt::Store::zstd);
  w.content(tavo::nup::Kind::base, 0x0100F2C0115B6000, 0, root, exefs, romfs);
  w.content(tavo::nup::Kind::addon, 0x0100F2C0115B7001, 0, addon, tavo::nup::kNoFolder, addon_romfs);
  w.finish();
  return 0;
}
