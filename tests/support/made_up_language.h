// The tests' made-up language "xx" (tests/fixtures/po, compiled by the build into test_locale):
// every text its catalogue holds comes out marked, so a test sees that a text went through the
// catalogue, whole and with its placeholders where the translation put them. The language is
// chosen while the object lives; English comes back after it.
#pragma once

#include <filesystem>

#include "support/test_paths.h"
#include "util/language.h"

namespace moravel::test {

class MadeUpLanguage {
  public:
    MadeUpLanguage() { use_language("xx", folders()); }
    ~MadeUpLanguage() { use_language(ENGLISH, folders()); }
    MadeUpLanguage(const MadeUpLanguage&) = delete;
    MadeUpLanguage& operator=(const MadeUpLanguage&) = delete;

  private:
    static CatalogueFolders folders() {
        const std::filesystem::path root = std::filesystem::path(build_dir()) / "test_locale";
        return {root / "program", root / "levels"};
    }
};

}  // namespace moravel::test
