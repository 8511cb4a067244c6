// dravik-cli asm: the cross-assembler for whole source files.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "cli/command.h"
#include "cli/number_option.h"
#include "debugger/asm_file.h"
#include "debugger/symbols.h"
#include "peripherals/host_file.h"
#include "processor/bus.h"

namespace {

struct AsmOptions {
  std::string Source;
  std::string Output;
  std::string Listing;
  std::string Symbols;
  std::string Image = "raw";
  std::string Base;
  std::string Size;
  std::string Fill = "0xFF";
  std::string ImagesDir;
};

AsmOptions options;

// Caret under the column, for an error on a source line.
void PrintError(const std::string& file, const std::vector<std::string>& lines, const AsmMessage& m) {
  std::cerr << file;
  if (m.Line > 0) std::cerr << ":" << m.Line << ":" << m.Column;
  std::cerr << ": error: " << m.Text << "\n";
  if (m.Line < 1 || m.Line > int(lines.size())) return;
  std::string text = lines[m.Line - 1];
  if (!text.empty() && text.back() == '\r') text.pop_back();
  std::cerr << "  " << text << "\n  " << std::string(std::max(m.Column - 1, 0), ' ') << "^\n";
}

bool ReadFile(const std::string& path, std::string& text) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  try {
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    return false;  // a read error of the file system
  }
  return !in.bad();
}

// Writes beside the target and renames, so a failed write leaves an
// existing file as it was. "-" is standard output; a target that is not a
// plain regular file (a device, a pipe, a link) is written in place.
bool WriteFile(const std::string& path, const std::string& bytes) {
  if (path == "-") return bool(std::cout.write(bytes.data(), std::streamsize(bytes.size())).flush());
  std::error_code ec;
  const bool inPlace = std::filesystem::exists(path, ec) && (!std::filesystem::is_regular_file(path, ec) ||
                                                             std::filesystem::is_symlink(path, ec));
  const std::string target = inPlace ? path : path + ".part";
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  out.close();
  if (inPlace) return bool(out);
  if (out) std::filesystem::rename(target, path, ec);
  if (!out || ec) {
    std::filesystem::remove(target, ec);
    return false;
  }
  return true;
}

ImageLayout LayoutFromOptions() {
  ImageLayout layout;
  layout.Fill = uint8_t(CliNumber("--fill", options.Fill, 0, 0xFF));
  if (options.Image == "raw") {
    if (!options.Base.empty()) layout.Base = int32_t(CliNumber("--base", options.Base, 0, AddressSpaceEnd - 1));
    if (!options.Size.empty()) layout.Size = int32_t(CliNumber("--size", options.Size, 0, 2 * AddressSpaceEnd));
    return layout;
  }
  if (!options.Base.empty() || !options.Size.empty())
    throw CLI::ValidationError("--image", "--base and --size apply to raw output only");
  layout.ImageFile = options.Image + ".bin";
  return layout;
}

// Image files in a machine's directory are replaced, never written in
// place: a link there that scripts/machine-dir.sh made to a build's file
// becomes a file of the directory's own (see ReplaceTarget).
enum class Output { File, MachineImage };

bool WriteOrReport(const std::string& path, const std::string& bytes, Output kind = Output::File) {
  if (kind == Output::MachineImage ? ReplaceFile(path, bytes) : WriteFile(path, bytes)) return true;
  std::cerr << path << ": error: cannot write the file\n";
  return false;
}

// Every label with its physical address, in the order of the source.
std::string SymbolFileText(const AsmProgram& program) {
  std::vector<std::pair<std::string, int32_t>> symbols;
  for (const AsmLabel& label : program.Labels) symbols.emplace_back(label.Name, label.Address);
  return FormatSymbols(symbols);
}

int RunAsm() {
  ImageLayout layout = LayoutFromOptions();
  if (!options.ImagesDir.empty() && (!options.Output.empty() || options.Image != "raw"))
    throw CLI::ValidationError("--images", "writes the image files itself; leave out -o and --image");
  std::string text;
  if (!ReadFile(options.Source, text)) {
    std::cerr << options.Source << ": error: cannot read the file\n";
    return 2;
  }
  std::vector<std::string> lines;
  std::istringstream split(text);
  for (std::string l; std::getline(split, l);) lines.push_back(l);

  AsmProgram program = AssembleProgram(text);
  std::vector<AsmMessage> errors = program.Errors;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  if (errors.empty() && !options.ImagesDir.empty())
    files = BuildImages(program, layout.Fill, errors);
  else if (errors.empty())
    files.emplace_back(options.Output, BuildImage(program, layout, errors));
  for (const AsmMessage& m : errors) PrintError(options.Source, lines, m);
  if (!errors.empty()) {
    std::cerr << errors.size() << (errors.size() == 1 ? " error" : " errors") << "; nothing written\n";
    return 1;
  }
  std::error_code ec;
  if (!options.ImagesDir.empty()) std::filesystem::create_directories(options.ImagesDir, ec);
  for (const auto& [name, bytes] : files) {
    std::string path = options.ImagesDir.empty() ? name : (std::filesystem::path(options.ImagesDir) / name).string();
    Output kind = options.ImagesDir.empty() ? Output::File : Output::MachineImage;
    if (!path.empty() && !WriteOrReport(path, std::string(bytes.begin(), bytes.end()), kind)) return 2;
  }
  if (!options.Listing.empty() && !WriteOrReport(options.Listing, FormatListing(program))) return 2;
  if (!options.Symbols.empty() && !WriteOrReport(options.Symbols, SymbolFileText(program))) return 2;
  return 0;
}

void SetupAsm(CLI::App& app) {
  auto* cmd = app.add_subcommand("asm", "Assemble a source file in the debugger's line syntax into binary or image files");
  cmd->footer(
      "Each line: [label:] [instruction | db n,... | dw n,... | org ADDR | wide | bytewide] [; comment].\n"
      "Labels stand for the low 16 bits of their address wherever a number may stand.\n"
      "\"wide\" assembles for the 16-bit-wide region (one address per 2-byte cell), \"bytewide\" "
      "(the default) for byte-wide memory; org takes an 18-bit physical address.\n"
      "Output: --image raw (default) writes one byte per address (two for wide code) from --base "
      "(default: the lowest address with code) up to the last code byte, or exactly --size bytes; "
      "--image rom0|rom1|ram0 writes the whole image file as the emulator loads it "
      "(6144, 131072 or 40960 bytes) and checks every line's address and width against it; "
      "--images DIR writes each of those files that holds code into DIR (for a program with "
      "its vectors in rom0 and the rest in rom1). "
      "Gaps take the --fill byte. On any error nothing is written and the exit code is 1.\n"
      "The syntax is described in docs/assembler.md.");
  cmd->add_option("SOURCE", options.Source, "source file")->required();
  cmd->add_option("-o,--output", options.Output, "output file, \"-\" for standard output (without it, only check the source)");
  cmd->add_option("-l,--listing", options.Listing, "listing file (\"-\" for standard output): line, address, code and source; then the labels");
  cmd->add_option("--symbols", options.Symbols,
                  "symbol file (\"-\" for standard output): one \"ADDRESS NAME\" line per label, the "
                  "physical address in five hexadecimal digits, in source order");
  cmd->add_option("--image", options.Image, "output layout: raw, rom0, rom1 or ram0")
      ->check(CLI::IsMember({"raw", "rom0", "rom1", "ram0"}));
  cmd->add_option("--base", options.Base, "raw output: address of the file's first byte (0x.., &H.. or decimal)");
  cmd->add_option("--size", options.Size, "raw output: exact file size in bytes");
  cmd->add_option("--images", options.ImagesDir,
                  "directory to write every image file with code (rom0.bin, rom1.bin, ram0.bin) into");
  cmd->add_option("--fill", options.Fill, "byte for gaps between the code (default 0xFF, as erased memory)");
  cmd->callback([] { SetExitCode(RunAsm()); });
}

}  // namespace

DRAVIK_CLI_COMMAND(SetupAsm);
