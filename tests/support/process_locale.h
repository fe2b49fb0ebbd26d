// The process locale a host sets from its desktop (Qt and GTK hosts call
// setlocale(LC_ALL, "") at start-up), for tests that check that no number
// text follows it. scripts/setup generates the comma locales below.
//
// Thread rule: setlocale changes the whole process; use it on the test's
// main thread with no other test thread running.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

namespace lumbra::test {

// "C" first, then locales whose decimal separator is a comma.
inline const char* const kHostLocales[] = {"C", "de_DE.UTF-8", "fr_FR.UTF-8"};

// Sets LC_ALL to `name` for its scope and puts back what was set before.
// A locale the machine lacks, or one that turns out not to use a comma
// where it should, is a test failure, never a silent skip: then ok() is
// false and the locale is left as it was.
class ProcessLocale {
public:
    explicit ProcessLocale(const char* name) {
        const char* was = std::setlocale(LC_ALL, nullptr);
        saved_ = was != nullptr ? was : "C";
        if (std::setlocale(LC_ALL, name) == nullptr) {
            ADD_FAILURE() << "locale " << name << " is missing: scripts/setup generates it (locale-gen)";
            return;
        }
        const bool comma = std::strcmp(name, "C") != 0;
        if (comma && std::strcmp(std::localeconv()->decimal_point, ",") != 0) {
            ADD_FAILURE() << "locale " << name << " does not write a decimal comma";
            std::setlocale(LC_ALL, saved_.c_str());
            return;
        }
        ok_ = true;
    }
    ~ProcessLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
    ProcessLocale(const ProcessLocale&) = delete;
    ProcessLocale& operator=(const ProcessLocale&) = delete;

    bool ok() const { return ok_; }

private:
    std::string saved_;
    bool ok_ = false;
};

}  // namespace lumbra::test
