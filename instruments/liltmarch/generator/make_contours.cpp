// Writes the bird's contour_data.cpp from the contour source.
//   liltmarch_make_contours instruments/liltmarch/contour_data.cpp
// With no argument the file goes to standard output.
#include <cstdio>
#include <string>

#include "contour_source.h"

int main(int argc, char** argv) {
    const std::string text = liltmarch::contourgen::contourSource();
    if (argc < 2) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }
    std::FILE* f = std::fopen(argv[1], "wb");
    if (f == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) != 0 || !ok) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
