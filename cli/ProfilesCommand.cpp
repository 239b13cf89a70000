// vemaro-cli profiles: the format catalogue, one profile per line.
#include <cstdio>
#include <cstring>

#include "cli/Commands.h"
#include "profiles/Catalogue.h"

namespace vemaro::cli {
namespace {

int RunProfiles(int argc, char** argv) {
  if (argc > 1) {
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
      std::printf("usage: vemaro-cli profiles\n");
      return 0;
    }
    std::fprintf(stderr, "usage: vemaro-cli profiles\n");
    return 2;
  }
  for (const auto& p : CatalogueProfiles())
    std::printf("%d\t%s\t%s\n", p.code, p.categoryName.c_str(), p.name.c_str());
  return 0;
}

const TCommandRegistration registration({
    "profiles",
    "profiles",
    "    Lists the output profiles in catalogue order: format code, category and\n"
    "    display name, separated by tabs.",
    RunProfiles,
});

}  // namespace
}  // namespace vemaro::cli
