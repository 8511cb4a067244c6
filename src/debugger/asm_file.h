// File assembler: whole source files in the line assembler's syntax, plus
// labels ("name:" at the start of a line, usable wherever a number is),
// "org ADDR", "wide", "bytewide" and "dw" (16-bit values). Every instruction line is assembled by
// Assemble after its labels are replaced by "&H" numbers, so the file
// assembler and the debugger's line editor always agree on the code.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A problem in the source: 1-based line and column.
struct AsmMessage {
  int Line;
  int Column;
  std::string Text;
};

struct AsmLabel {
  std::string Name;   // as first written
  int32_t Address;    // physical; its value in operands is the low 16 bits
  int Line;
};

// One source line and the code it produced.
struct AsmLine {
  int Line;
  std::string Source;
  int32_t Address = 0;        // physical address of the first byte or cell
  bool Wide = false;          // code for the 16-bit-wide region: two bytes per address
  std::vector<uint8_t> Code;  // wide code is whole cells; pad bytes are 0x00
};

struct AsmProgram {
  std::vector<AsmLine> Lines;
  std::vector<AsmLabel> Labels;
  std::vector<AsmMessage> Errors;
};

// Addresses a line's code occupies: bytes, or cells in wide code.
inline int32_t AddressSpan(const AsmLine& line) {
  return line.Wide ? int32_t(line.Code.size() / 2) : int32_t(line.Code.size());
}

// Assembles the text of a whole source file in two passes.
AsmProgram AssembleProgram(std::string_view text);

// How the code is laid out in the output file.
struct ImageLayout {
  // Empty: a raw file, one byte per address (two in wide code, which must
  // then be used throughout), from Base. Otherwise the name of a memory
  // image ("rom0.bin", "rom1.bin", "ram0.bin"): the file as the memory map
  // loads it, at its full size.
  std::string ImageFile;
  std::optional<int32_t> Base;  // raw: first address (default: the lowest with code)
  std::optional<int32_t> Size;  // raw: exact file size (default: up to the last code byte)
  uint8_t Fill = 0xFF;          // bytes that no code covers
  bool SkipOtherMemory = false; // image: leave out code outside this file's memory instead of failing
};

// The output file's bytes; problems (code outside the image, a width that
// does not match the memory, overlapping code) are appended to errors.
std::vector<uint8_t> BuildImage(const AsmProgram& program, const ImageLayout& layout,
                                std::vector<AsmMessage>& errors);

// Code of two lines at one physical address, reported on the later line;
// the check of a source that is assembled into no file.
void CheckOverlaps(const AsmProgram& program, std::vector<AsmMessage>& errors);

// Every memory image file that holds some of the program's code, in memory
// map order, each as BuildImage lays it out; code in no image is an error.
std::vector<std::pair<std::string, std::vector<uint8_t>>> BuildImages(const AsmProgram& program, uint8_t fill,
                                                                      std::vector<AsmMessage>& errors);

// Writes the program into the machine's memory, ROM included, as the
// debugger patches memory. A line whose code would land where no memory of
// its width lies is reported in errors and not written.
bool StoreProgram(const AsmProgram& program, std::vector<AsmMessage>& errors);

// The listing: address, code and source of every line, then the labels.
std::string FormatListing(const AsmProgram& program);
