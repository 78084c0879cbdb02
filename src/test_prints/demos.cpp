// SPDX-License-Identifier: GPL-3.0-or-later
#include "test_prints/demos.hpp"

#include "base/display_text.hpp"
#include "base/logging.hpp"
#include "http/client.hpp"
#include "http/strict_json.hpp"

#include <fmt/format.h>
#include <glib.h>

#include <array>

namespace vexl::demos {

namespace {

// Pairs a JSON key with the Demo string member it fills, so one loop in demo_key and one in
// end_demo can handle every listed key.
struct Field {
  std::string_view key;
  std::string Demo::*member;
};

// A key's position here is its bit in seen_: "id" is bit 0 and "labelSize" is bit 3, so a complete
// demo has seen_ == 0b1111.
constexpr std::array<Field, 4> kFields{{
    {"id", &Demo::id},
    {"title", &Demo::title},
    {"description", &Demo::description},
    {"labelSize", &Demo::label_size},
}};

// {"demos": [Demo, ...]}, read event by event.
class DemoListReader final : public json::StrictReader {
public:
  // A limit of 0 keeps no demos, but every demo is still read and checked.
  explicit DemoListReader(std::size_t limit) : limit_(limit) {}
  // Moves the kept demos out, so it is called once, after read_strict has succeeded.
  std::vector<Demo> take() { return std::move(demos_); }
  // Demos read and checked but not kept, beyond the limit.
  std::size_t dropped() const { return seen_demos_ - demos_.size(); }

  // A non-string value that passes_over does not claim always fails; the phrase only names the
  // type in the error.
  bool null() override { return scalar("null"); }
  bool boolean(bool) override { return scalar("a boolean"); }
  bool number_integer(number_integer_t) override { return scalar("a number"); }
  bool number_unsigned(number_unsigned_t) override { return scalar("a number"); }
  bool number_float(number_float_t, const string_t&) override { return scalar("a number"); }
  bool binary(binary_t&) override { return scalar("binary data"); }

  // A string is accepted only as the value of a listed demo key; anywhere else it fails through
  // unexpected.
  bool string(string_t& value) override {
    if (passes_over(Event::Scalar))
      return true;
    if (awaiting_ != Awaiting::Field)
      return unexpected("a string");
    // The id goes back to the agent as it came; the rest is only shown, and
    // no place shows more than a few thousand characters of it.
    if (field_->member == &Demo::id)
      demo_.id = std::move(value);
    else
      demo_.*(field_->member) = text::shorten_middle(value, text::kKeptChars);
    // The field is filled, so the next event has to be another key or the end of the demo.
    awaiting_ = Awaiting::Nothing;
    return true;
  }

  // The first object becomes the top level, and each object inside the list starts a new demo. Any
  // other object fails, for example an object as a field's value or as the value of "demos". For
  // {"demos":[{..},{..}]}, place_ goes Outside, Top, List, Demo, List, Demo, List, Top, Done.
  bool start_object(std::size_t) override {
    if (passes_over(Event::Start))
      return true;
    if (awaiting_ == Awaiting::Nothing && place_ == Place::Outside) {
      place_ = Place::Top;
      return true;
    }
    if (awaiting_ == Awaiting::Nothing && place_ == Place::List) {
      // Counted before any limit check, so dropped() covers every demo, and demo_path names this
      // one as seen_demos_ - 1.
      ++seen_demos_;
      demo_ = {};
      seen_ = 0;
      place_ = Place::Demo;
      return true;
    }
    return unexpected("an object");
  }

  // Only the value of the top-level "demos" key may be an array.
  bool start_array(std::size_t) override {
    if (passes_over(Event::Start))
      return true;
    if (awaiting_ != Awaiting::List)
      return unexpected("an array");
    awaiting_ = Awaiting::Nothing;
    place_ = Place::List;
    return true;
  }

  bool key(string_t& name) override {
    if (passes_over(Event::Key))
      return true;
    if (place_ == Place::Top)
      return top_key(name);
    return demo_key(name);
  }

  // Closing a demo checks its keys. Closing the top level needs "demos": {} fails with "missing
  // key \"demos\"".
  bool end_object() override {
    if (passes_over(Event::End))
      return true;
    if (place_ == Place::Demo)
      return end_demo();
    if (!have_list_)
      return fail("missing key \"demos\"");
    place_ = Place::Done;
    return true;
  }

  // Arrays other than the demos list either fail at start_array or are passed over, so this can
  // only close the list.
  bool end_array() override {
    if (passes_over(Event::End))
      return true;
    place_ = Place::Top;
    return true;
  }

private:
  enum class Place { Outside, Top, List, Demo, Done };
  enum class Awaiting { Nothing, List, Field };

  std::string demo_path() const { return fmt::format("demos[{}]", seen_demos_ - 1); }

  // Values of other top-level keys are skipped. A second "demos" fails even when the first list
  // was valid.
  bool top_key(const std::string& name) {
    if (name != "demos") {
      skip_next_value();
      return true;
    }
    if (have_list_)
      return fail("duplicate key \"demos\"");
    have_list_ = true;
    awaiting_ = Awaiting::List;
    return true;
  }

  // Keys are compared exactly. For example, a second "title" in the first demo finds bit 1 already
  // set and fails with "demos[0]: duplicate key \"title\"".
  bool demo_key(const std::string& name) {
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      if (kFields[i].key != name)
        continue;
      if (seen_ & (1u << i))
        return fail(fmt::format("{}: duplicate key \"{}\"", demo_path(), name));
      seen_ |= 1u << i;
      field_ = &kFields[i];
      awaiting_ = Awaiting::Field;
      return true;
    }
    skip_next_value();
    return true;
  }

  // A missing key is reported in kFields order. Demos past limit_ are fully checked but not
  // stored: with a limit of 100 and 105 valid demos, 100 are kept and dropped() gives 5.
  bool end_demo() {
    for (std::size_t i = 0; i < kFields.size(); ++i)
      if (!(seen_ & (1u << i)))
        return fail(fmt::format("{}: missing key \"{}\"", demo_path(), kFields[i].key));
    if (demos_.size() < limit_)
      demos_.push_back(std::move(demo_));
    place_ = Place::List;
    return true;
  }

  bool scalar(std::string_view found) {
    if (passes_over(Event::Scalar))
      return true;
    return unexpected(found);
  }

  // Every listed value has one type; say where another one turned up.
  bool unexpected(std::string_view found) {
    if (awaiting_ == Awaiting::Field)
      return fail(
          fmt::format("{}.{}: expected a string, found {}", demo_path(), field_->key, found));
    if (awaiting_ == Awaiting::List)
      return fail(fmt::format("demos: expected an array, found {}", found));
    // A non-object list element is not counted in seen_demos_, so seen_demos_ is its index. For
    // example, [{..}, 5] gives "demos[1]: expected an object, found a number".
    if (place_ == Place::List)
      return fail(fmt::format("demos[{}]: expected an object, found {}", seen_demos_, found));
    return fail(fmt::format("expected an object, found {}", found));
  }

  Place place_ = Place::Outside;
  Awaiting awaiting_ = Awaiting::Nothing;
  // Kept apart from place_ so a missing "demos" can be told from a repeated one.
  bool have_list_ = false;
  std::size_t limit_;
  std::vector<Demo> demos_;  // at most limit_
  Demo demo_;                // the demo being read
  std::size_t seen_demos_ = 0;
  const Field* field_ = nullptr; // the field whose value comes next
  unsigned seen_ = 0;            // one bit per field of the current demo
};

// The ZPL goes to the printer as a D-Bus string, which holds no NUL either.
Status check_text(std::string_view body) {
  // With a length given, g_utf8_validate_len also rejects NUL bytes, and it sets `end` at the
  // first bad byte, which the next lines use to tell the two cases apart.
  const char* end = nullptr;
  if (g_utf8_validate_len(body.data(), body.size(), &end))
    return {};
  // For example, "ab\xffc" stops at offset 2 and gives "invalid UTF-8 at byte 2".
  const auto offset = static_cast<std::size_t>(end - body.data());
  if (body[offset] == '\0')
    return fail(fmt::format("NUL character at byte {}", offset));
  return fail(fmt::format("invalid UTF-8 at byte {}", offset));
}

} // namespace

// Parse errors gain the "decode demo list" context. The number of demos dropped is both logged and
// returned as left_out.
Result<DemoList> decode_demo_list(std::string_view body, std::size_t limit) {
  DemoListReader reader(limit);
  if (auto read = json::read_strict(body, reader); !read)
    return fail(std::move(read.error()).context("decode demo list"));
  const std::size_t dropped = reader.dropped();
  if (dropped > 0)
    log::warn(log::target::kTestPrints, "demo list: kept the first {} demos, dropped {} more",
              limit, dropped);
  return DemoList{reader.take(), dropped};
}

// Requests "<base>/__demos". A failed request is passed on unchanged, and the body is decoded with
// the default limit, kDemoLimit.
Result<DemoList> fetch_all_from(std::string_view base) {
  auto body = http::get_body(fmt::format("{}/__demos", base));
  if (!body)
    return fail(std::move(body.error()));
  return decode_demo_list(*body);
}

// An empty id fails before any request is sent. Otherwise id "x" at 203 dpi requests
// "<base>/__demos/x?dpi=203".
Result<std::string> fetch_zpl_from(std::string_view base, std::string_view id, std::uint32_t dpi) {
  if (id.empty())
    return fail("demo id is empty");
  // The agent's ids go into the path as they are.
  auto body = http::get_body(fmt::format("{}/__demos/{}?dpi={}", base, id, dpi));
  if (!body)
    return fail(std::move(body.error()));
  if (auto text = check_text(*body); !text)
    return fail(std::move(text.error()).context("read demo ZPL"));
  // The body is returned unchanged once check_text has accepted it.
  return body;
}

Result<DemoList> fetch_all() {
  return fetch_all_from(http::kAgentHttpBase);
}

Result<std::string> fetch_zpl(std::string_view id, std::uint32_t dpi) {
  return fetch_zpl_from(http::kAgentHttpBase, id, dpi);
}

} // namespace vexl::demos
