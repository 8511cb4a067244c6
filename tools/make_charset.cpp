// make_charset SOURCE IMAGE: packs a character-set source (charset.txt)
// into the 2048-byte character-set image (charset.bin). On a fault in the
// source it prints where and why, writes nothing and exits with status 1.
#include <cstdio>
#include <fstream>
#include <iostream>

#include "charset_source.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_charset SOURCE IMAGE\n";
    return 2;
  }
  std::ifstream source(argv[1]);
  if (!source) {
    std::cerr << "make_charset: cannot open " << argv[1] << "\n";
    return 1;
  }
  try {
    CharsetImage image = PackCharsetSource(source, argv[1]);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    out.close();
    if (!out) {
      std::remove(argv[2]);  // no half-written image for the build to pick up
      std::cerr << "make_charset: cannot write " << argv[2] << "\n";
      return 1;
    }
  } catch (const CharsetSourceError& e) {
    std::cerr << "make_charset: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
