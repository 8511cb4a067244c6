#include "frontend/cbor_document.h"

namespace {

using json = nlohmann::json;

// The library's own document builder, stopped at the first array or map
// past the nesting limit.
class NestingLimitedBuilder : public nlohmann::detail::json_sax_dom_parser<json> {
 public:
  explicit NestingLimitedBuilder(json& result) : json_sax_dom_parser(result, false) {}

  bool start_object(std::size_t elements) { return Enter() && json_sax_dom_parser::start_object(elements); }
  bool start_array(std::size_t elements) { return Enter() && json_sax_dom_parser::start_array(elements); }
  bool end_object() { return Leave() && json_sax_dom_parser::end_object(); }
  bool end_array() { return Leave() && json_sax_dom_parser::end_array(); }

 private:
  bool Enter() { return ++depth_ <= CborNestingLimit; }
  bool Leave() {
    --depth_;
    return true;
  }
  int depth_ = 0;
};

}  // namespace

std::optional<json> ParseCborDocument(std::span<const uint8_t> bytes) {
  json document;
  NestingLimitedBuilder builder(document);
  try {
    if (!json::sax_parse(bytes.begin(), bytes.end(), &builder, json::input_format_t::cbor) || builder.is_errored())
      return std::nullopt;
  } catch (const json::exception&) {
    return std::nullopt;  // the builder throws for a declared size above what a container can hold
  }
  return document;
}
