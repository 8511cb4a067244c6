#include "debugger/asm_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "debugger/asem.h"
#include "processor/bus.h"

namespace {

constexpr int32_t SegmentSize = 0x10000;
constexpr int MaxSizingPasses = 8;
constexpr char CommentChar = ';';

bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }
bool IsAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string Hex(unsigned value, int digits) {
  char buffer[12];
  std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
  return buffer;
}

enum class Directive { None, Org, Wide, ByteWide, Words };

constexpr std::pair<std::string_view, Directive> Directives[] = {
    {"org", Directive::Org}, {"wide", Directive::Wide}, {"bytewide", Directive::ByteWide}, {"dw", Directive::Words}};

// Names that a label may not take: they already mean something in an
// instruction line or are directives.
bool IsReservedName(const std::string& lower) {
  auto in = [&lower](const auto& table) {
    return std::any_of(table.begin(), table.end(), [&lower](const AsmEntry& e) { return e.Text() == lower; });
  };
  static constexpr std::string_view extra[] = {"jr", "ldc", "ldcw", "ldcm"};
  return in(AsmTable) || in(AsmConditions) || in(AsmByteRegisters) || in(AsmWordRegisters) || in(AsmSelectors) ||
         std::find(std::begin(extra), std::end(extra), lower) != std::end(extra) ||
         std::any_of(std::begin(Directives), std::end(Directives), [&lower](const auto& d) { return d.first == lower; });
}

// One source line taken apart: its label, directive or instruction text.
struct SourceLine {
  int Number;
  std::string Source;     // as written, without the line end
  std::string Body;       // tabs as blanks, comment dropped, label blanked out
  std::string Label;      // empty: none
  int LabelColumn = 0;
  Directive Kind = Directive::None;
  int OperandStart = 0;   // 0-based: where the directive's operand or the instruction's operands begin
  int MnemonicStart = -1; // 0-based; -1: no instruction or dw
};

SourceLine SplitLine(int number, std::string source) {
  if (!source.empty() && source.back() == '\r') source.pop_back();
  SourceLine line;
  line.Number = number;
  line.Source = source;
  line.Body = source;
  std::string& body = line.Body;
  std::replace(body.begin(), body.end(), '\t', ' ');
  body = body.substr(0, body.find(CommentChar));

  size_t i = body.find_first_not_of(' ');
  if (i != std::string::npos && IsIdentStart(body[i])) {
    size_t end = i;
    while (end < body.size() && IsIdentChar(body[end])) ++end;
    if (end < body.size() && body[end] == ':') {
      line.Label = body.substr(i, end - i);
      line.LabelColumn = int(i) + 1;
      std::fill(body.begin() + i, body.begin() + end + 1, ' ');
      i = body.find_first_not_of(' ', end + 1);
    }
  }
  if (i == std::string::npos) return line;

  size_t wordEnd = i;
  while (wordEnd < body.size() && std::isalpha(static_cast<unsigned char>(body[wordEnd]))) ++wordEnd;
  std::string word = Lower(std::string_view(body).substr(i, wordEnd - i));
  bool standsAlone = wordEnd == body.size() || body[wordEnd] == ' ';
  line.OperandStart = int(wordEnd);
  for (const auto& [name, kind] : Directives)
    if (standsAlone && word == name) line.Kind = kind;
  // Instructions and dw go through label substitution.
  if (line.Kind == Directive::None || line.Kind == Directive::Words) line.MnemonicStart = int(i);
  return line;
}

// An instruction line with its labels replaced by "&H" numbers.
struct Substituted {
  struct Use {
    size_t Start, End;  // in Text
    std::string Name;
  };
  std::string Text;
  std::vector<int> Column;  // 1-based source column of each character of Text
  std::vector<Use> Uses;
  // The source column of a 1-based position; a position in or just after
  // a label's number points at the label.
  int ColumnOf(int pos, int endColumn) const {
    for (const Use& use : Uses)
      if (size_t(pos - 1) >= use.Start && size_t(pos - 1) <= use.End) return Column[use.Start];
    return pos >= 1 && pos <= int(Column.size()) ? Column[pos - 1] : endColumn;
  }
};

// The value of a label, by its lower-case name; nothing for a name that is no label.
using LabelLookup = std::function<std::optional<uint16_t>(const std::string& name)>;

Substituted SubstituteLabels(const SourceLine& line, const LabelLookup& valueOf) {
  Substituted out;
  const std::string& body = line.Body;
  auto copy = [&](size_t from, size_t to) {
    for (size_t k = from; k < to; ++k) {
      out.Text += body[k];
      out.Column.push_back(int(k) + 1);
    }
  };
  size_t i = line.MnemonicStart;
  while (i < body.size() && std::isalpha(static_cast<unsigned char>(body[i]))) ++i;
  copy(0, i);
  while (i < body.size()) {
    size_t end = i + 1;
    char c = body[i];
    bool hexPrefix = c == '&' && end < body.size() && std::tolower(static_cast<unsigned char>(body[end])) == 'h';
    if (c == '$' || hexPrefix || std::isdigit(static_cast<unsigned char>(c))) {
      // A register or a number: never a label, whatever letters it holds.
      if (hexPrefix) ++end;
      while (end < body.size() && IsAlnum(body[end])) ++end;
    } else if (IsIdentStart(c)) {
      while (end < body.size() && IsIdentChar(body[end])) ++end;
      if (std::optional<uint16_t> value = valueOf(Lower(std::string_view(body).substr(i, end - i)))) {
        std::string number = "&H" + Hex(*value, 4);
        out.Uses.push_back({out.Text.size(), out.Text.size() + number.size(), body.substr(i, end - i)});
        out.Text += number;
        out.Column.insert(out.Column.end(), number.size(), int(i) + 1);
        i = end;
        continue;
      }
    }
    copy(i, end);
    i = end;
  }
  return out;
}

struct LineResult {
  int Pos;  // 0: assembled
  std::vector<uint8_t> Code;
};

// "dw": 16-bit values, low byte first (one cell each in wide code); read
// with the line assembler's number syntax from the 0-based start.
LineResult DefineWords(const std::string& text, int start) {
  Asm = AsmState{};
  Asm.AsmSource = text;
  Asm.AsmPos = start + 1;
  LineResult r{0, {}};
  do {
    std::optional<uint16_t> v = ParseNumber(0xFFFF);
    if (!v) return {Asm.AsmPos, {}};
    r.Code.push_back(uint8_t(*v));
    r.Code.push_back(uint8_t(*v >> 8));
  } while (MatchComma());
  SkipBlanks();
  if (Asm.AsmPos <= int(text.size())) return {Asm.AsmPos, {}};
  return r;
}

LineResult AssembleText(const std::string& text, uint16_t address, bool wide) {
  Asm = AsmState{};  // pad bytes come out as zeros
  Asm.AsmSource = text;
  Asm.AsmAddress = address;
  Asm.AsmWide = wide ? 1 : 0;
  Assemble();
  LineResult r{Asm.AsmPos, {}};
  if (r.Pos == 0) {
    int length = wide ? (Asm.AsmLength + 1) & ~1 : Asm.AsmLength;  // whole cells in wide code
    r.Code.assign(Asm.AsmCode, Asm.AsmCode + length);
  }
  return r;
}

// The word of identifier characters at a 1-based position, or empty.
std::string WordAt(const std::string& text, int pos) {
  size_t i = size_t(pos - 1), end = i;
  while (end < text.size() && IsIdentChar(text[end])) ++end;
  return i < text.size() ? text.substr(i, end - i) : std::string();
}

bool IsNumberChar(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The characters just before a 1-based position end a number (or a
// register number): a run of letters and digits that starts with a digit
// or follows "&".
bool NumberEndsBefore(const std::string& text, int pos) {
  int i = pos - 2;
  if (i < 0 || !IsAlnum(text[i])) return false;
  while (i > 0 && IsAlnum(text[i - 1])) --i;
  return std::isdigit(static_cast<unsigned char>(text[i])) || (i > 0 && text[i - 1] == '&');
}

// The 1-based position begins an operand: the first after the mnemonic,
// or one after ",", "(", "+" or "-".
bool StartsOperand(const SourceLine& line, const std::string& text, int pos) {
  size_t mnemonicEnd = size_t(line.MnemonicStart);
  while (mnemonicEnd < text.size() && std::isalpha(static_cast<unsigned char>(text[mnemonicEnd]))) ++mnemonicEnd;
  size_t before = text.find_last_not_of(' ', size_t(pos - 2));
  if (pos < 2 || before == std::string::npos) return false;
  return before + 1 == mnemonicEnd || std::string_view(",(+-").find(text[before]) != std::string_view::npos;
}

// A message for the position where the line assembler stopped; the
// assembler gives only the position, so the message reads the text there.
std::string DescribeFailure(const SourceLine& line, const Substituted& s, int pos) {
  const std::string& text = s.Text;
  auto quoted = [](const std::string& w) { return "'" + w + "'"; };
  if (pos - 1 == line.MnemonicStart) return "unknown mnemonic " + quoted(WordAt(text, pos));
  for (const Substituted::Use& use : s.Uses)
    if (size_t(pos - 1) == use.End)
      return "label " + quoted(use.Name) + " (" + text.substr(use.Start, use.End - use.Start) +
             ") is out of range here, or something is missing after it";
  bool atEnd = text.find_first_not_of(' ', size_t(pos - 1)) == std::string::npos;
  char here = atEnd ? '\0' : text[pos - 1];
  bool afterNumber = NumberEndsBefore(text, pos);
  std::string what = IsIdentStart(here) ? WordAt(text, pos) : std::string(1, here);
  if (!atEnd && IsIdentStart(here) && StartsOperand(line, text, pos) && !IsReservedName(Lower(what)))
    return "undefined label " + quoted(what);
  if (here == ',')
    return "cannot go on at ',': a value before it is out of range, a jump target is more than 127 "
           "bytes away, or the ',' does not belong here";
  if (afterNumber && IsNumberChar(here)) return "number too large (above &HFFFF)";
  if (afterNumber && atEnd) return "value out of range, or an operand missing at the end of the line";
  if (afterNumber) return "unexpected " + quoted(what) + " (or the value before it is out of range)";
  if (atEnd) return "line ends where an operand is expected";
  return "unexpected " + quoted(what);
}

// "org" operand: decimal or "&H" hexadecimal, an 18-bit physical address.
std::optional<int32_t> ParseOrgAddress(std::string_view text) {
  size_t i = text.find_first_not_of(' ');
  if (i == std::string_view::npos) return std::nullopt;
  int radix = 10;
  if (text.substr(i, 2) == "&H" || text.substr(i, 2) == "&h") {
    radix = 16;
    i += 2;
  }
  int64_t value = 0;
  size_t digits = 0;
  for (; i < text.size() && IsAlnum(text[i]); ++i, ++digits) {
    char c = char(std::tolower(static_cast<unsigned char>(text[i])));
    int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : c - 'a' + 10;
    if (d < 0 || d >= radix) return std::nullopt;
    value = value * radix + d;
    if (value >= AddressSpaceEnd) return std::nullopt;
  }
  if (digits == 0 || text.find_first_not_of(' ', i) != std::string_view::npos) return std::nullopt;
  return int32_t(value);
}

// One walk over the program. Labels defined above the current line have
// their value from this pass; the others come from the previous pass or,
// in the first pass, stand in as the line's own address (and, should that
// not fit, as 0): the length of a line never depends on its values. A
// line that fails keeps the span it had when it last assembled, so one
// wrong value does not move the labels below it.
class Pass {
 public:
  Pass(const std::vector<SourceLine>& lines, const std::map<std::string, uint16_t>* previous,
       std::vector<int32_t>& spans)
      : lines_(lines), previous_(previous), spans_(spans) {
    if (!previous_)
      for (const SourceLine& l : lines_)
        if (!l.Label.empty()) names_.insert(Lower(l.Label));
  }

  void Run(AsmProgram& program) {
    for (size_t i = 0; i < lines_.size(); ++i) program.Lines.push_back(RunLine(lines_[i], spans_[i], program.Errors));
  }
  const std::map<std::string, uint16_t>& Values() const { return values_; }
  const std::map<std::string, int32_t>& Physical() const { return physical_; }

 private:
  AsmLine RunLine(const SourceLine& line, int32_t& lastSpan, std::vector<AsmMessage>& errors) {
    AsmLine out{line.Number, line.Source, address_, wide_, {}};
    if (!line.Label.empty()) {
      values_[Lower(line.Label)] = uint16_t(address_);
      physical_[Lower(line.Label)] = address_;
    }
    switch (line.Kind) {
      case Directive::Org: {
        std::optional<int32_t> a = ParseOrgAddress(std::string_view(line.Body).substr(line.OperandStart));
        if (a)
          address_ = *a;
        else
          errors.push_back({line.Number, line.OperandStart + 1,
                            "org needs an address: a number, decimal or &H hexadecimal, below &H40000"});
        return out;
      }
      case Directive::Wide: wide_ = true; return out;
      case Directive::ByteWide: wide_ = false; return out;
      case Directive::Words:
      case Directive::None: break;
    }
    if (line.MnemonicStart < 0) return out;
    size_t errorCount = errors.size();
    out.Code = AssembleLine(line, errors);
    int32_t span = errors.size() == errorCount ? AddressSpan(out) : lastSpan;
    lastSpan = span;
    if ((address_ & (SegmentSize - 1)) + span > SegmentSize)
      errors.push_back({line.Number, line.MnemonicStart + 1, "code runs past the end of its 64 KiB segment"});
    address_ += span;
    return out;
  }

  std::vector<uint8_t> AssembleLine(const SourceLine& line, std::vector<AsmMessage>& errors) {
    uint16_t offset = uint16_t(address_);
    auto encode = [&](const std::string& text) {
      return line.Kind == Directive::Words ? DefineWords(text, line.OperandStart) : AssembleText(text, offset, wide_);
    };
    Substituted s = SubstituteLabels(line, KnownValues(offset));
    LineResult r = encode(s.Text);
    if (r.Pos != 0 && !previous_) r = encode(SubstituteLabels(line, KnownValues(0)).Text);
    if (r.Pos != 0) {
      int endColumn = int(line.Body.size()) + 1;
      errors.push_back({line.Number, s.ColumnOf(r.Pos, endColumn), DescribeFailure(line, s, r.Pos)});
    }
    return r.Code;
  }

  // Values for the labels of the whole program: exact above this line,
  // from the previous pass or the stand-in below it. Looked up name by
  // name, so that a line costs the same however many labels there are.
  LabelLookup KnownValues(uint16_t standIn) const {
    return [this, standIn](const std::string& name) -> std::optional<uint16_t> {
      if (auto exact = values_.find(name); exact != values_.end()) return exact->second;
      if (previous_) {
        auto earlier = previous_->find(name);
        return earlier != previous_->end() ? std::optional<uint16_t>(earlier->second) : std::nullopt;
      }
      return names_.count(name) ? std::optional<uint16_t>(standIn) : std::nullopt;
    };
  }

  const std::vector<SourceLine>& lines_;
  const std::map<std::string, uint16_t>* previous_;
  std::vector<int32_t>& spans_;
  std::set<std::string> names_;  // the program's labels, for the first pass's stand-ins
  std::map<std::string, uint16_t> values_;
  std::map<std::string, int32_t> physical_;
  int32_t address_ = 0;
  bool wide_ = false;
};

std::vector<SourceLine> SplitSource(std::string_view text) {
  std::vector<SourceLine> lines;
  int number = 1;
  for (size_t start = 0; start <= text.size(); ++number) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (end == text.size() && start == end && number > 1) break;  // no empty line after the last line end
    lines.push_back(SplitLine(number, std::string(text.substr(start, end - start))));
    start = end + 1;
  }
  return lines;
}

// Duplicate and reserved label names.
void CheckLabelNames(const std::vector<SourceLine>& lines, AsmProgram& program) {
  std::map<std::string, int> first;
  for (const SourceLine& l : lines) {
    if (l.Label.empty()) continue;
    std::string lower = Lower(l.Label);
    if (IsReservedName(lower)) {
      program.Errors.push_back({l.Number, l.LabelColumn, "'" + l.Label + "' is a reserved name and cannot be a label"});
    } else if (auto [it, added] = first.emplace(lower, l.Number); !added) {
      program.Errors.push_back(
          {l.Number, l.LabelColumn, "label '" + l.Label + "' is already defined on line " + std::to_string(it->second)});
    }
  }
}

}  // namespace

AsmProgram AssembleProgram(std::string_view text) {
  std::vector<SourceLine> lines = SplitSource(text);
  AsmProgram names;
  CheckLabelNames(lines, names);
  if (!names.Errors.empty()) return names;

  std::optional<std::map<std::string, uint16_t>> previous;
  std::vector<int32_t> spans(lines.size(), 0);
  for (int pass = 0;; ++pass) {
    AsmProgram program;
    Pass walk(lines, previous ? &*previous : nullptr, spans);
    walk.Run(program);
    bool settled = previous && *previous == walk.Values();
    if (settled || pass == MaxSizingPasses) {
      for (const SourceLine& l : lines)
        if (!l.Label.empty()) program.Labels.push_back({l.Label, walk.Physical().at(Lower(l.Label)), l.Number});
      if (!settled)
        program.Errors.push_back({1, 1, "label values do not settle; the program's layout depends on itself"});
      return program;
    }
    previous = walk.Values();
  }
}

namespace {

// Where an address's bytes go in the output file.
class Layout {
 public:
  Layout(const AsmProgram& program, const ImageLayout& options, std::vector<AsmMessage>& errors)
      : options_(options) {
    if (options.ImageFile.empty())
      SetUpRaw(program, errors);
    else
      SetUpImage(errors);
  }

  int32_t Size() const { return size_; }
  bool Ok() const { return ok_; }

  // File offset of the address; -1 with a message when the line's code
  // cannot go there, Skip when it is left out.
  static constexpr int64_t Skip = -2;
  int64_t OffsetOf(const AsmLine& line, int32_t address, std::string& problem) const {
    if (options_.ImageFile.empty()) {
      if (address < base_) {
        problem = "code at " + Hex(address, 5) + " lies below the output's base " + Hex(base_, 5);
        return -1;
      }
      return int64_t(address - base_) << shift_;
    }
    for (const MemoryRegion& m : regions_) {
      if (address < m.Start || address >= m.End) continue;
      if ((m.Shift == 1) != line.Wide) {
        problem = std::string(line.Wide ? "wide" : "byte-wide") + " code at " + Hex(address, 5) + ", but " +
                  options_.ImageFile + " holds " + (m.Shift ? "16-bit-wide" : "byte-wide") +
                  " memory there (use \"" + (m.Shift ? "wide" : "bytewide") + "\")";
        return -1;
      }
      return m.FileOffset + (int64_t(address - m.Start) << m.Shift);
    }
    if (options_.SkipOtherMemory) return Skip;
    problem = "code at " + Hex(address, 5) + " lies outside the memory that " + options_.ImageFile + " fills";
    return -1;
  }

 private:
  void SetUpRaw(const AsmProgram& program, std::vector<AsmMessage>& errors) {
    const AsmLine* first = nullptr;
    int64_t end = 0;
    base_ = options_.Base.value_or(AddressSpaceEnd);
    for (const AsmLine& l : program.Lines) {
      if (l.Code.empty()) continue;
      if (!first) {
        first = &l;
        shift_ = l.Wide ? 1 : 0;
      } else if (l.Wide != first->Wide && Ok()) {
        errors.push_back({l.Line, 1, "a raw output file holds code of one width, but this line is " +
                                         std::string(l.Wide ? "wide" : "byte-wide") + " and line " +
                                         std::to_string(first->Line) + " is not; use --image"});
        ok_ = false;
      }
      if (!options_.Base) base_ = std::min(base_, l.Address);
    }
    if (!first) base_ = options_.Base.value_or(0);
    for (const AsmLine& l : program.Lines)
      if (!l.Code.empty()) end = std::max(end, (int64_t(l.Address - base_) << shift_) + int64_t(l.Code.size()));
    size_ = options_.Size.value_or(int32_t(std::max<int64_t>(end, 0)));
  }

  void SetUpImage(std::vector<AsmMessage>& errors) {
    for (const MemoryRegion& m : BusState{}.MemoryMap) {
      if (options_.ImageFile != m.FileName) continue;
      regions_.push_back(m);
      size_ = std::max(size_, m.FileOffset + ((m.End - m.Start) << m.Shift));
    }
    if (regions_.empty()) {
      errors.push_back({0, 0, "no memory region is loaded from " + options_.ImageFile});
      ok_ = false;
    }
  }

  const ImageLayout& options_;
  std::vector<MemoryRegion> regions_;
  int32_t base_ = 0;
  int shift_ = 0;
  int32_t size_ = 0;
  bool ok_ = true;
};

std::string OverlapMessage(int32_t address, int ownerLine) {
  return "code at " + Hex(address, 5) + " overlaps the code of line " + std::to_string(ownerLine);
}

}  // namespace

void CheckOverlaps(const AsmProgram& program, std::vector<AsmMessage>& errors) {
  std::vector<int> owner(AddressSpaceEnd, 0);  // source line whose code holds each address
  for (const AsmLine& line : program.Lines) {
    for (int32_t a = line.Address; a < line.Address + AddressSpan(line) && a < AddressSpaceEnd; ++a) {
      if (owner[a]) {
        errors.push_back({line.Line, 1, OverlapMessage(a, owner[a])});
        break;
      }
      owner[a] = line.Line;
    }
  }
}

std::vector<uint8_t> BuildImage(const AsmProgram& program, const ImageLayout& options,
                                std::vector<AsmMessage>& errors) {
  Layout layout(program, options, errors);
  if (!layout.Ok()) return {};
  std::vector<uint8_t> image(size_t(layout.Size()), options.Fill);
  std::vector<int> owner(image.size(), 0);  // source line that wrote each byte
  for (const AsmLine& line : program.Lines) {
    const int unit = line.Wide ? 2 : 1;
    for (int32_t k = 0; k < AddressSpan(line); ++k) {
      std::string problem;
      int64_t offset = layout.OffsetOf(line, line.Address + k, problem);
      if (offset == Layout::Skip) continue;
      if (offset >= 0 && offset + unit > int64_t(image.size()))
        problem = "code at " + Hex(line.Address + k, 5) + " lies beyond the end of the " +
                  std::to_string(image.size()) + "-byte output";
      else if (offset >= 0 && owner[offset])
        problem = OverlapMessage(line.Address + k, owner[offset]);
      if (!problem.empty()) {
        errors.push_back({line.Line, 1, problem});
        break;
      }
      for (int b = 0; b < unit; ++b) {
        image[offset + b] = line.Code[k * unit + b];
        owner[offset + b] = line.Line;
      }
    }
  }
  return image;
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> BuildImages(const AsmProgram& program, uint8_t fill,
                                                                      std::vector<AsmMessage>& errors) {
  const BusState map;
  std::vector<std::string> files;
  for (const AsmLine& line : program.Lines) {
    if (line.Code.empty()) continue;
    auto holds = [&line](const MemoryRegion& m) {
      return *m.FileName && m.Start <= line.Address && line.Address < m.End;
    };
    auto region = std::find_if(map.MemoryMap.begin(), map.MemoryMap.end(), holds);
    if (region == map.MemoryMap.end())
      errors.push_back({line.Line, 1, "code at " + Hex(line.Address, 5) + " lies in no memory image"});
    else if (std::find(files.begin(), files.end(), region->FileName) == files.end())
      files.push_back(region->FileName);
  }
  std::vector<std::pair<std::string, std::vector<uint8_t>>> images;
  for (const MemoryRegion& m : map.MemoryMap) {  // memory map order
    if (std::find(files.begin(), files.end(), m.FileName) == files.end()) continue;
    if (std::any_of(images.begin(), images.end(), [&m](const auto& i) { return i.first == m.FileName; })) continue;
    ImageLayout layout;
    layout.ImageFile = m.FileName;
    layout.Fill = fill;
    layout.SkipOtherMemory = true;
    images.emplace_back(m.FileName, BuildImage(program, layout, errors));
  }
  return images;
}

std::string FormatListing(const AsmProgram& program) {
  std::string out = " line  addr    code         source\n";
  char buffer[64];
  for (const AsmLine& line : program.Lines) {
    std::string code;
    for (uint8_t b : line.Code) {
      if (!code.empty()) code += ' ';
      code += Hex(b, 2);
    }
    if (line.Code.empty())
      std::snprintf(buffer, sizeof buffer, "%5d  %6s  %-12s ", line.Line, "", "");
    else
      std::snprintf(buffer, sizeof buffer, "%5d  %05X%s  %-12s ", line.Line, unsigned(line.Address),
                    line.Wide ? "w" : " ", code.c_str());
    out += buffer;
    out += line.Source + "\n";
  }
  if (!program.Labels.empty()) out += "\nlabels:\n";
  for (const AsmLabel& label : program.Labels) {
    std::snprintf(buffer, sizeof buffer, "  &H%04X  %05X  line %d  ", unsigned(label.Address & 0xFFFF),
                  unsigned(label.Address), label.Line);
    out += buffer + label.Name + "\n";
  }
  return out;
}

namespace {

// The host location of byte i of a line's code, or null where no memory of
// the line's width lies.
uint8_t* CodeLocation(const AsmLine& line, size_t i) {
  int32_t address = line.Address + int32_t(line.Wide ? i / 2 : i);
  int r = RegionOf(address);
  if (r < 0 || (Bus.MemoryMap[r].Shift == 1) != line.Wide || !Bus.MemoryMap[r].Host) return nullptr;
  return ReadPointer(address) + (line.Wide ? i % 2 : 0);
}

}  // namespace

bool StoreProgram(const AsmProgram& program, std::vector<AsmMessage>& errors) {
  bool stored = true;
  for (const AsmLine& line : program.Lines) {
    for (size_t i = 0; i < line.Code.size(); ++i) {
      uint8_t* location = CodeLocation(line, i);
      if (!location) {
        static const std::string noMemory = "no memory of this width for the code here";
        errors.push_back({line.Line, 1, noMemory});
        stored = false;
        break;
      }
      *location = line.Code[i];
    }
  }
  return stored;
}
