// An in-memory XML element tree (name, attributes, text, children) and its indenting writer.
#pragma once

#include <cstddef>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace auxiliaries {

class XMLWriter {
 public:
  explicit XMLWriter(const std::string& element_name) : name(element_name) {}

  // Stores the value, formatted by standard stream output and followed by the suffix, as the
  // attribute of the given name, replacing an earlier value.
  template <typename T>
  XMLWriter& set(const std::string& attribute, const T& value, const std::string& suffix = "") {
    std::ostringstream formatted;
    formatted << value << suffix;
    attributes[attribute] = formatted.str();
    return *this;
  }

  // Appends a copy of the child (or takes it over when it is a temporary).
  XMLWriter& add_child(XMLWriter child) {
    children.push_back(std::move(child));
    return *this;
  }

  // Writes the element and its subtree, the opening tag after `indentation` spaces and each level
  // of children two spaces further in. Closing tags start at column 0. An element without text
  // and children is one self-closing line. Attribute values and text are escaped; names are
  // written as they are.
  void write(std::ostream& output, unsigned int indentation = 0) const {
    if (one_line) {
      write_spaces(output, indentation);
      write_on_one_line(output);
      output << '\n';
      return;
    }
    const bool empty = text.empty() && children.empty();
    write_opening_tag(output, indentation, empty);
    if (empty) return;
    write_content(output, indentation);
    write_closing_tag(output);
  }

  // The text with &, <, > and " replaced by their entity references, fit for attribute values
  // in double quotes and for character content.
  static std::string escaped(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
      switch (c) {
        case '&': result += "&amp;"; break;
        case '<': result += "&lt;"; break;
        case '>': result += "&gt;"; break;
        case '"': result += "&quot;"; break;
        default: result += c;
      }
    }
    return result;
  }

  std::string name;
  std::map<std::string, std::string> attributes;
  std::string text;
  std::vector<XMLWriter> children;
  // Written with its whole subtree on one line, without indentation or line breaks inside: for
  // the many small elements of a large picture.
  bool one_line = false;

 protected:
  // The indented opening tag with its attributes in name order, ending in "/>" when
  // `self_closing` and in ">" otherwise, then a newline.
  void write_opening_tag(std::ostream& output, unsigned int indentation, bool self_closing) const {
    write_spaces(output, indentation);
    output << '<' << name;
    for (const auto& attribute : attributes) {
      output << ' ' << attribute.first << "=\"";
      write_escaped(output, attribute.second);
      output << '"';
    }
    output << (self_closing ? "/>\n" : ">\n");
  }

  // The text line, if any, and the children, all indented two spaces more than the element.
  void write_content(std::ostream& output, unsigned int indentation) const {
    if (!text.empty()) {
      write_spaces(output, indentation + 2);
      write_escaped(output, text);
      output << '\n';
    }
    for (const XMLWriter& child : children) child.write(output, indentation + 2);
  }

  void write_closing_tag(std::ostream& output) const { output << "</" << name << ">\n"; }

 private:
  // The element and its subtree without indentation or line breaks.
  void write_on_one_line(std::ostream& output) const {
    output << '<' << name;
    for (const auto& attribute : attributes) {
      output << ' ' << attribute.first << "=\"";
      write_escaped(output, attribute.second);
      output << '"';
    }
    if (text.empty() && children.empty()) {
      output << "/>";
      return;
    }
    output << '>';
    write_escaped(output, text);
    for (const XMLWriter& child : children) child.write_on_one_line(output);
    output << "</" << name << '>';
  }

  static void write_spaces(std::ostream& output, unsigned int count) {
    for (unsigned int i = 0; i < count; ++i) output << ' ';
  }

  static void write_escaped(std::ostream& output, const std::string& text) {
    if (text.find_first_of("&<>\"") == std::string::npos) {
      output << text;
    } else {
      output << escaped(text);
    }
  }
};

}  // namespace auxiliaries
