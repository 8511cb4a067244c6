// dravik-cli asm: the cross-assembler for whole source files.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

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

// A file the run writes, and what goes into it.
struct OutputFile {
  std::string Path;
  std::string Bytes;
  bool Image = false;  // one of the --images files, which the machine loads: a regular file or nothing
};

void ReportWriteError(const std::string& path, const std::string& why) {
  std::cerr << path << ": error: cannot write the file: " << why << "\n";
}

// Something other than a regular file or directory at path (also at the
// end of a link there): a device or pipe.
bool IsSpecialFile(const std::string& path) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  return !ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
         !std::filesystem::is_directory(status);
}

// Standard output ("-"), or a device or pipe that the bytes go through as
// they are written: no temporary file can stand in for it.
bool IsStream(const std::string& path) { return path == "-" || IsSpecialFile(path); }

bool WriteStream(const OutputFile& file) {
  if (file.Path == "-") return bool(std::cout.write(file.Bytes.data(), std::streamsize(file.Bytes.size())).flush());
  std::ofstream out(file.Path, std::ios::binary);
  out.write(file.Bytes.data(), std::streamsize(file.Bytes.size()));
  out.close();
  return bool(out);
}

// The directories of dir that do not exist yet, outermost first.
std::vector<std::filesystem::path> MissingDirectories(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> missing;
  std::error_code ec;
  for (std::filesystem::path p = dir; !p.empty() && !std::filesystem::exists(p, ec); p = p.parent_path()) {
    missing.insert(missing.begin(), p);
    if (p == p.parent_path()) break;
  }
  return missing;
}

void RemoveDirectories(const std::vector<std::filesystem::path>& made) {
  std::error_code ec;
  for (auto it = made.rbegin(); it != made.rend(); ++it) std::filesystem::remove(*it, ec);  // only while empty
}

// Writes every output or none: the files are staged beside their targets
// and renamed over them only once all are complete and the streams took
// their bytes. A failure leaves every file as it was (and makes no
// --images directory).
bool WriteAll(const std::vector<OutputFile>& outputs) {
  const std::vector<std::filesystem::path> made =
      options.ImagesDir.empty() ? std::vector<std::filesystem::path>() : MissingDirectories(options.ImagesDir);
  std::vector<StagedFile> staged;
  auto fail = [&](const std::string& path, const std::string& why) {
    ReportWriteError(path, why);
    staged.clear();  // removes the temporary files, so that the new directories are empty
    RemoveDirectories(made);
    return false;
  };
  std::error_code ec;
  for (const std::filesystem::path& dir : made)
    if (!std::filesystem::create_directory(dir, ec) && ec) return fail(dir.string(), ec.message());
  std::vector<const OutputFile*> streams;
  for (const OutputFile& file : outputs) {
    if (file.Image && IsSpecialFile(file.Path))
      return fail(file.Path, "not a regular file (the machine loads its images from regular files only)");
    if (!file.Image && IsStream(file.Path)) {
      streams.push_back(&file);
      continue;
    }
    std::optional<StagedFile> s = StageFile(file.Path, reinterpret_cast<const uint8_t*>(file.Bytes.data()),
                                            int32_t(file.Bytes.size()), 0);
    if (!s) return fail(file.Path, std::strerror(errno));
    staged.push_back(std::move(*s));
  }
  for (const OutputFile* stream : streams)
    if (!WriteStream(*stream)) return fail(stream->Path, std::strerror(errno));
  if (CommitFiles(staged)) return true;
  for (const StagedFile& s : staged)
    if (!s.Placed()) ReportWriteError(s.Target().string(), std::strerror(EIO));
  return false;
}

// Every label with its physical address, in the order of the source.
std::string SymbolFileText(const AsmProgram& program) {
  std::vector<std::pair<std::string, int32_t>> symbols;
  for (const AsmLabel& label : program.Labels) symbols.emplace_back(label.Name, label.Address);
  return FormatSymbols(symbols);
}

// A source is at most this large.
constexpr uint64_t MaxSourceBytes = 64 << 20;

// An output option that lays the code out: without -o, its layout is still
// checked.
bool LayoutGiven() { return options.Image != "raw" || !options.Base.empty() || !options.Size.empty(); }

// The code files: -o's, the --images files, or none when the source is only
// checked. Problems of the layout are appended to errors.
std::vector<OutputFile> CodeFiles(const AsmProgram& program, const ImageLayout& layout,
                                  std::vector<AsmMessage>& errors) {
  std::vector<OutputFile> files;
  if (!options.ImagesDir.empty()) {
    for (const auto& [name, bytes] : BuildImages(program, layout.Fill, errors))
      files.push_back({(std::filesystem::path(options.ImagesDir) / name).string(), {bytes.begin(), bytes.end()}, true});
  } else if (!options.Output.empty() || LayoutGiven()) {
    std::vector<uint8_t> bytes = BuildImage(program, layout, errors);
    if (!options.Output.empty()) files.push_back({options.Output, {bytes.begin(), bytes.end()}});
  } else {
    CheckOverlaps(program, errors);
  }
  return files;
}

int RunAsm() {
  ImageLayout layout = LayoutFromOptions();
  if (!options.ImagesDir.empty() && (!options.Output.empty() || options.Image != "raw"))
    throw CLI::ValidationError("--images", "writes the image files itself; leave out -o and --image");
  std::string readError;
  std::optional<std::vector<uint8_t>> source = ReadWholeFile(options.Source, MaxSourceBytes, readError);
  if (!source) {
    std::cerr << options.Source << ": error: cannot read the file: " << readError << "\n";
    return 2;
  }
  const std::string text(source->begin(), source->end());
  std::vector<std::string> lines;
  std::istringstream split(text);
  for (std::string l; std::getline(split, l);) lines.push_back(l);

  AsmProgram program = AssembleProgram(text);
  std::vector<AsmMessage> errors = program.Errors;
  std::vector<OutputFile> outputs;
  if (errors.empty()) outputs = CodeFiles(program, layout, errors);
  for (const AsmMessage& m : errors) PrintError(options.Source, lines, m);
  if (!errors.empty()) {
    std::cerr << errors.size() << (errors.size() == 1 ? " error" : " errors") << "; nothing written\n";
    return 1;
  }
  if (!options.Listing.empty()) outputs.push_back({options.Listing, FormatListing(program)});
  if (!options.Symbols.empty()) outputs.push_back({options.Symbols, SymbolFileText(program)});
  return WriteAll(outputs) ? 0 : 2;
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
      "Gaps take the --fill byte.\n"
      "Without -o and --images the source is only checked (code of both widths is fine; code at one "
      "address twice is not), against the layout of --image, --base or --size if one is given; "
      "-l and --symbols still write their files.\n"
      "Every output is written to a temporary file first and takes its name only when all are "
      "complete: on any error nothing is written.\n"
      "Exit status: 0 on success; 1 for an error in the source or its layout; 2 when a file cannot be "
      "read or written (a source is at most 64 MiB), and for a wrong option or value.\n"
      "The syntax is described in docs/assembler.md.");
  cmd->add_option("SOURCE", options.Source, "source file")->required();
  cmd->add_option("-o,--output", options.Output, "output file, \"-\" for standard output (without it and --images, only check the source)");
  cmd->add_option("-l,--listing", options.Listing, "listing file (\"-\" for standard output): line, address, code and source; then the labels");
  cmd->add_option("--symbols", options.Symbols,
                  "symbol file (\"-\" for standard output): one \"ADDRESS NAME\" line per label, the "
                  "physical address in five hexadecimal digits, in source order");
  cmd->add_option("--image", options.Image, "output layout: raw, rom0, rom1 or ram0")
      ->check(CLI::IsMember({"raw", "rom0", "rom1", "ram0"}));
  cmd->add_option("--base", options.Base, "raw output: address of the file's first byte (0x.., &H.. or decimal)");
  cmd->add_option("--size", options.Size, "raw output: exact file size in bytes, 0 to 524288");
  cmd->add_option("--images", options.ImagesDir,
                  "directory to write every image file with code (rom0.bin, rom1.bin, ram0.bin) into");
  cmd->add_option("--fill", options.Fill, "byte for gaps between the code (default 0xFF, as erased memory)");
  cmd->callback([] { SetExitCode(RunAsm()); });
}

}  // namespace

DRAVIK_CLI_COMMAND(SetupAsm);
