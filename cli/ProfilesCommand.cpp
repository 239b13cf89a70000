// vemaro-cli profiles: the format catalogue, one profile per line.
#include <CLI/CLI.hpp>

#include <cstdio>

#include "cli/Commands.h"
#include "profiles/Catalogue.h"

namespace vemaro::cli {
namespace {

// Takes no options of its own; Run only prints the catalogue.
class TProfilesCommand : public TCliCommand {
 public:
  void Define(CLI::App& app) override {
    app.footer("Prints format code, category and display name of every profile, separated by tabs,\n"
               "in code order: the classic profiles (codes 0-2806), then the ones for today's devices\n"
               "and sites (codes from 3000 on). The code is what 'vemaro-cli convert -p' takes.");
  }

  int Run() override {
    // One line per profile: code, category name and name, separated by tabs, in the order
    // CatalogueProfiles returns them.
    for (const auto& p : CatalogueProfiles())
      std::printf("%d\t%s\t%s\n", p.code, p.categoryName.c_str(), p.name.c_str());
    return 0;
  }
};

// Registers the command as "profiles" with a factory that builds a fresh TProfilesCommand.
const TCommandRegistration registration({"profiles", "Lists the output profiles (code, category, name)",
                                         [] { return std::make_unique<TProfilesCommand>(); }});

}  // namespace
}  // namespace vemaro::cli
