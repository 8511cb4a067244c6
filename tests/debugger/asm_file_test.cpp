/*
 * Checks the assembler for whole source files. AssembleProgram turns a text into lines with
 * addresses and code, labels and errors; the image builders, the overlap check, the listing and
 * StoreProgram then work on that result. Those that can fail report into a separate error list, so
 * the tests first make sure the program's own Errors is empty. The tests that touch emulated
 * memory have to set up the machine first, while the others need nothing but the source text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debugger/asm_file.h"
#include "debugger/dis.h"
#include "frontend/machine.h"
#include "frontend/startup.h"
#include "processor/bus.h"

namespace {

std::vector<uint8_t> Bytes(std::initializer_list<int> list) { return {list.begin(), list.end()}; }

// Lines count from 1 as in the messages, and comment or directive lines count too. at() throws for
// a missing line, which fails the test instead of reading past the vector.
const AsmLine& LineNumber(const AsmProgram& p, int n) { return p.Lines.at(n - 1); }

std::string Messages(const std::vector<AsmMessage>& errors) {
  std::string out;
  for (const AsmMessage& m : errors)
    out += std::to_string(m.Line) + ":" + std::to_string(m.Column) + ": " + m.Text + "\n";
  return out;
}

// Forward and backward labels in byte-wide and in wide code.
const char* Program =
    "; both widths\n"
    "        org &H1000\n"
    "start:  ld $1,$2\n"
    "loop:   jr nz,done      ; forward\n"
    "        ld $1,$sx,jr loop\n"
    "        jp start\n"
    "        db 1,2,&HFF\n"
    "done:   rtn\n"
    "\twide\n"
    "        org &H100\n"
    "w1:     ld $1,$sx,jr w2\n"
    "        nop\n"
    "w2:     jp w1\n"
    "        cal nz,done\n";

TEST(AsmFileTest, LabelsForwardAndBackwardInBothWidths) {
  AsmProgram p = AssembleProgram(Program);
  ASSERT_TRUE(p.Errors.empty()) << Messages(p.Errors);
  EXPECT_EQ(LineNumber(p, 3).Code, Bytes({0x02, 0x61, 0x02}));
  EXPECT_EQ(LineNumber(p, 4).Code, Bytes({0xB4, 0x0A}));              // 0x1004 + 0x0A = done
  // The displacement byte sits at 0x1007, and 0x84 is the sign bit plus 4, which leads to 0x1003.
  EXPECT_EQ(LineNumber(p, 5).Code, Bytes({0x02, 0x81, 0x84}));        // back 4 to loop
  EXPECT_EQ(LineNumber(p, 6).Code, Bytes({0x37, 0x00, 0x10}));
  EXPECT_EQ(LineNumber(p, 8).Address, 0x100E);
  // Three bytes of code take two cells here. The 0 fills the first half of the second cell and the
  // displacement comes after it, unlike the pad after nop, which stands last.
  EXPECT_EQ(LineNumber(p, 11).Code, Bytes({0x02, 0x81, 0x00, 0x02}));  // from cell 0x101 to 0x103
  EXPECT_TRUE(LineNumber(p, 11).Wide);
  EXPECT_EQ(LineNumber(p, 12).Code, Bytes({0xF8, 0x00}));              // a whole cell, pad 0
  EXPECT_EQ(LineNumber(p, 13).Address, 0x103);
  // The address is stored low byte first (00 01 for 0x0100), and the free half of the second cell
  // repeats the high byte.
  EXPECT_EQ(LineNumber(p, 13).Code, Bytes({0x37, 0x00, 0x01, 0x01}));
  EXPECT_EQ(LineNumber(p, 14).Code, Bytes({0x74, 0x0E, 0x10, 0x10}));
  ASSERT_EQ(p.Labels.size(), 5u);
  // Labels are kept in the order of their definition: start, loop, done, w1, w2.
  EXPECT_EQ(p.Labels[2].Name, "done");
  EXPECT_EQ(p.Labels[2].Address, 0x100E);
}

TEST(AsmFileTest, AgreesWithTheDisassembler) {
  const char* source =
      "        org &H17000\n"
      "top:    adc (iz-$3),$1\n"
      "        anm $1,$2,3,jr top\n"
      "        pre ss,top\n"
      "        jr c,top\n";
  AsmProgram p = AssembleProgram(source);
  ASSERT_TRUE(p.Errors.empty()) << Messages(p.Errors);
  // The memory must exist before ReadPointer is asked for it. 0x17000 is byte-wide RAM, so one
  // address takes one byte of code.
  EnterBaseState();
  for (const AsmLine& line : p.Lines)
    for (size_t i = 0; i < line.Code.size(); ++i) *ReadPointer(line.Address + int32_t(i)) = line.Code[i];
  // The label stands for 0x17000, but the instructions hold 16 bits of it, so the disassembler
  // gives &H7000 back.
  const char* expected[] = {"adc (iz-$3),$1", "anm $1,$2,3,jr &H7000", "pre ss,&H7000", "jr c,&H7000"};
  int32_t a = 0x17000;
  for (const char* text : expected) {
    Disassembly d = Disassemble(a);
    EXPECT_EQ(d.Mnemonic + " " + d.Operands, text);
    // Following Next checks the lengths as well: one wrong length would put the remaining lines
    // out of step.
    a = d.Next;
  }
}

// A faulty source and where its first error must be reported. Line and column count from 1, and
// Message is a fragment of the text.
struct BadSource {
  const char* Source;
  int Line;
  int Column;
  const char* Message;
};

class AsmFileErrors : public ::testing::TestWithParam<BadSource> {};

TEST_P(AsmFileErrors, NameLineColumnAndCause) {
  AsmProgram p = AssembleProgram(GetParam().Source);
  ASSERT_FALSE(p.Errors.empty());
  // Further errors may follow the first one; they are not looked at.
  const AsmMessage& m = p.Errors.front();
  EXPECT_EQ(m.Line, GetParam().Line) << m.Text;
  EXPECT_EQ(m.Column, GetParam().Column) << m.Text;
  EXPECT_NE(m.Text.find(GetParam().Message), std::string::npos) << m.Text;
}

// A column can lie past the faulty word: for 300 it is 12, just after the number, because the
// value is judged once it has been read. For 80000 it is 10, the fifth digit, where 16 bits are
// exceeded. A bad jump target after operands is reported at the comma before "jr", column 11.
INSTANTIATE_TEST_SUITE_P(
    Cases, AsmFileErrors,
    ::testing::Values(
        BadSource{"  nop\n  frob $1\n", 2, 3, "unknown mnemonic 'frob'"},
        BadSource{"  jp nowhere\n", 1, 6, "undefined label 'nowhere'"},
        BadSource{"x: nop\nx: nop\n", 2, 1, "already defined on line 1"},
        BadSource{"ix: nop\n", 1, 1, "reserved"},
        BadSource{"  org &H1000\nfar: nop\n  org &H2000\n  jr far\n", 4, 6, "label 'far' (&H1000)"},
        BadSource{"  org &H1000\n  ld $1,$2,jr far\n  org &H2000\nfar: nop\n", 2, 11, "jump target"},
        BadSource{"  ld $1,300 ; c\n", 1, 12, "out of range"},
        BadSource{"  jp 80000\n", 1, 10, "too large"},
        BadSource{"  xr $1,$2 x\n", 1, 12, "unexpected 'x'"},
        BadSource{"  org &H1000\n  ld $1,big\nbig: nop\n", 2, 9, "label 'big' (&H1003)"},
        BadSource{"  an $1,\n", 1, 9, "operand"},
        BadSource{"  org\n", 1, 6, "org needs an address"},
        BadSource{"  org &H40000\n", 1, 6, "org needs an address"},
        BadSource{"  org &HFFFF\n  ld $1,$2\n", 2, 3, "64 KiB segment"}));

TEST(AsmFileTest, LabelUsedAsAByteAndTabsAsBlanks) {
  // The label v is 16, so it fits a byte operand and becomes 0x10. The label "big" at &H1003 in
  // the error cases does not.
  AsmProgram p = AssembleProgram("\torg 16\nv:\tdb v,&H20\n\tld\t$1,v\n");
  ASSERT_TRUE(p.Errors.empty()) << Messages(p.Errors);
  EXPECT_EQ(LineNumber(p, 2).Code, Bytes({0x10, 0x20}));
  EXPECT_EQ(LineNumber(p, 3).Code, Bytes({0x42, 0x01, 0x10}));
}

TEST(AsmFileTest, WordsLowByteFirstOneCellEachInWideCode) {
  AsmProgram p = AssembleProgram("  org &H1000\ntab: dw tab, end\n  wide\n  org &H10\nend: dw &H1234,7\n");
  ASSERT_TRUE(p.Errors.empty()) << Messages(p.Errors);
  EXPECT_EQ(LineNumber(p, 2).Code, Bytes({0x00, 0x10, 0x10, 0x00}));
  EXPECT_EQ(LineNumber(p, 5).Code, Bytes({0x34, 0x12, 0x07, 0x00}));
  // Four bytes of code cover two addresses, since a wide address holds two bytes.
  EXPECT_EQ(AddressSpan(LineNumber(p, 5)), 2);
  AsmProgram bad = AssembleProgram("  dw 1,\n");
  ASSERT_EQ(bad.Errors.size(), 1u);
  // The missing operand is reported just after the end of the text: seven characters, column 8.
  EXPECT_EQ(bad.Errors[0].Column, 8);
}

TEST(AsmFileTest, ImagesForEveryFileThatHoldsCode) {
  AsmProgram p = AssembleProgram("  wide\n  jp main\n  bytewide\n  org &H0C00\nmain: jr main\n");
  ASSERT_TRUE(p.Errors.empty()) << Messages(p.Errors);
  std::vector<AsmMessage> errors;
  auto images = BuildImages(p, 0xFF, errors);
  EXPECT_TRUE(errors.empty()) << Messages(errors);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].first, "rom0.bin");
  // 0x0C00 cells of two bytes each make 6144 bytes, the full size of the memory and not just of
  // the code.
  EXPECT_EQ(images[0].second.size(), 6144u);
  EXPECT_EQ(images[0].second[2], 0x0C);  // the pad byte repeats the high byte
  EXPECT_EQ(images[1].first, "rom1.bin");
  EXPECT_EQ(images[1].second[0x0C00], 0xB7);

  // 0x10000 belongs to no memory image, so the line must be reported and not silently dropped.
  BuildImages(AssembleProgram("  org &H10000\n  nop\n"), 0xFF, errors);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].Text.find("no memory image"), std::string::npos);
}

TEST(AsmFileTest, RawImageFromTheLowestAddressWithGapsFilled) {
  AsmProgram p = AssembleProgram("  org &H1004\n  nop\n  org &H1000\n  rtn\n");
  ASSERT_TRUE(p.Errors.empty());
  std::vector<AsmMessage> errors;
  std::vector<uint8_t> raw = BuildImage(p, ImageLayout{}, errors);
  EXPECT_TRUE(errors.empty()) << Messages(errors);
  // By default the image begins at the lowest address used, 0x1000, whatever the order in the
  // source. The rtn comes first, three fill bytes follow, and the nop is at offset 4.
  EXPECT_EQ(raw, Bytes({0xF7, 0xFF, 0xFF, 0xFF, 0xF8}));
  ImageLayout sized;
  sized.Base = 0x0FFF;
  sized.Size = 8;
  sized.Fill = 0;
  EXPECT_EQ(BuildImage(p, sized, errors), Bytes({0, 0xF7, 0, 0, 0, 0xF8, 0, 0}));
  // Starting at 0x0FFF, five bytes end at 0x1003, one short of the nop at 0x1004.
  sized.Size = 5;
  BuildImage(p, sized, errors);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].Text.find("beyond the end"), std::string::npos);
}

TEST(AsmFileTest, MemoryImagesAsTheEmulatorLoadsThem) {
  AsmProgram p = AssembleProgram(
      "  wide\n  org 0\n  jp &H0C00\n  bytewide\n  org &H0C00\n  nop\n  org &H20000\n  rtn\n");
  ASSERT_TRUE(p.Errors.empty());
  std::vector<AsmMessage> errors;
  ImageLayout rom0;
  rom0.ImageFile = "rom0.bin";
  std::vector<uint8_t> image0 = BuildImage(p, rom0, errors);
  ASSERT_EQ(image0.size(), 6144u);
  EXPECT_EQ(Bytes({image0[0], image0[1], image0[2], image0[3]}), Bytes({0x37, 0x00, 0x0C, 0x0C}));
  EXPECT_EQ(errors.size(), 2u);  // the byte-wide lines lie outside rom0.bin

  errors.clear();
  ImageLayout rom1;
  rom1.ImageFile = "rom1.bin";
  AsmProgram upper = AssembleProgram("  org &H0C00\n  nop\n  org &H20000\n  rtn\n");
  std::vector<uint8_t> image1 = BuildImage(upper, rom1, errors);
  EXPECT_TRUE(errors.empty()) << Messages(errors);
  // The 128 KiB file holds two separate 64 KiB parts: addresses from 0x00000 lie at the same
  // offset, while 0x20000 lies at offset 0x10000.
  ASSERT_EQ(image1.size(), 131072u);
  EXPECT_EQ(image1[0x0C00], 0xF8);
  EXPECT_EQ(image1[0x10000], 0xF7);
  EXPECT_EQ(image1[0x0BFF], 0xFF);
}

TEST(AsmFileTest, WidthMustMatchTheMemory) {
  // Code is byte-wide unless the source says otherwise, and rom0.bin holds 16-bit cells.
  AsmProgram p = AssembleProgram("  org &H100\n  nop\n");
  std::vector<AsmMessage> errors;
  ImageLayout rom0;
  rom0.ImageFile = "rom0.bin";
  BuildImage(p, rom0, errors);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].Text.find("use \"wide\""), std::string::npos) << errors[0].Text;
}

// The check of a source assembled into no file: code of both widths side
// by side is fine, a cell or byte at an address twice is not.
TEST(AsmFileTest, CheckOverlapsFindsCodeAtOneAddressTwiceInEitherWidth) {
  // In the second case the three bytes of ld lie at 10, 11 and 12, so the nop at 12 (0000C)
  // collides. In the third jp fills cells 0 and 1, so overlap is counted in cells and not in
  // bytes.
  const struct {
    const char* Source;
    int Line;  // of the error, 0 for none
    const char* Text;
  } cases[] = {
      {"  wide\n  org 0\n  jp &H0C00\n  bytewide\n  org &H0C00\n  nop\n", 0, ""},
      {"  org 10\n  ld $1,$2\n  org 12\n  nop\n", 4, "code at 0000C overlaps the code of line 2"},
      {"  wide\n  org 0\n  jp &H0C00\n  org 1\n  nop\n", 5, "code at 00001 overlaps the code of line 3"},
      {"  org 10\n  nop\n  org 11\n  nop\n", 0, ""},
  };
  for (const auto& c : cases) {
    std::vector<AsmMessage> errors;
    AsmProgram p = AssembleProgram(c.Source);
    ASSERT_TRUE(p.Errors.empty()) << c.Source;
    CheckOverlaps(p, errors);
    if (c.Line == 0) {
      EXPECT_EQ(errors.size(), 0u) << c.Source;
      continue;
    }
    ASSERT_EQ(errors.size(), 1u) << c.Source;
    EXPECT_EQ(errors[0].Line, c.Line) << c.Source;
    EXPECT_EQ(errors[0].Text, c.Text) << c.Source;
  }
}

TEST(AsmFileTest, OverlappingCodeAndMixedRawWidthsAreErrors) {
  std::vector<AsmMessage> errors;
  // The error belongs to the later line and names the earlier one: ld covers 10 to 12 and the nop
  // wants 11.
  BuildImage(AssembleProgram("  org 10\n  ld $1,$2\n  org 11\n  nop\n"), ImageLayout{}, errors);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].Line, 4);
  EXPECT_NE(errors[0].Text.find("overlaps the code of line 2"), std::string::npos);
  errors.clear();
  // A raw image has no way to mark where bytes turn into cells, so a program of both widths is
  // refused.
  BuildImage(AssembleProgram("  nop\n  wide\n  nop\n"), ImageLayout{}, errors);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].Text.find("one width"), std::string::npos);
}

TEST(AsmFileTest, ListingShowsAddressesCodeAndLabels) {
  std::string listing = FormatListing(AssembleProgram("  org &H1000\nhere: ld $1,$2\n  wide\n  nop\n"));
  // A byte-wide line shows its five-digit address, and a wide one gets a "w" after it. The label
  // table at the end gives the 16-bit value, the full address and the defining line.
  EXPECT_NE(listing.find("01000   02 61 02     here: ld $1,$2"), std::string::npos) << listing;
  EXPECT_NE(listing.find("01003w  F8 00"), std::string::npos) << listing;
  EXPECT_NE(listing.find("&H1000  01000  line 2  here"), std::string::npos) << listing;
}

TEST(StoreProgram, CodeWithoutMemoryOfItsWidthIsRefused) {
  ResetProgramState();
  // Started without images, so the places checked below read 0xFF, and a changed byte would reveal
  // a partial store.
  StartupCreate("", ImageSource::None);
  struct Case {
    const char* source;
    int32_t address;
  };
  const Case cases[] = {
      {"bytewide\norg &H10000\nnop\n", 0x10000},  // no memory there
      {"bytewide\norg &H00100\nnop\n", 0x00100},  // the 16-bit-wide ROM
      {"wide\norg &H16000\nnop\n", 0x16000},      // byte-wide RAM
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    AsmProgram program = AssembleProgram(c.source);
    ASSERT_TRUE(program.Errors.empty());
    std::vector<AsmMessage> errors;
    EXPECT_FALSE(StoreProgram(program, errors));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].Line, 3);
    // A refused program must leave memory untouched. At 0x10000 there is nothing to write to, so
    // the read shows the open bus.
    EXPECT_EQ(*ReadPointer(c.address), 0xFF);
  }
  // Both widths may stand in one program, as long as each line meets memory of its own width.
  AsmProgram good = AssembleProgram("wide\norg &H00100\nnop\nbytewide\norg &H16000\nnop\n");
  std::vector<AsmMessage> errors;
  EXPECT_TRUE(StoreProgram(good, errors));
  EXPECT_EQ(ReadPointer(0x00100)[0], 0xF8);
  EXPECT_EQ(*ReadPointer(0x16000), 0xF8);
}

}  // namespace
