#pragma once
// multipart/form-data bodies: text fields and file fields.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace net::http {

struct Request;

struct MultipartPart {
  std::string name;
  std::optional<std::string> filename;  // set for file fields
  std::string contentType;              // empty when the part names none
  std::string data;
};

struct MultipartForm {
  std::vector<MultipartPart> parts;
  // First part with that name, or null.
  const MultipartPart* Find(std::string_view name) const;
};

// The boundary from a Content-Type header value, or nullopt when it is not
// multipart/form-data or names no usable boundary.
std::optional<std::string> MultipartBoundary(std::string_view contentType);

// Parses a whole body; nullopt with an error text when it is malformed.
std::optional<MultipartForm> ParseMultipart(std::string_view body, std::string_view boundary, std::string* error = nullptr);
// Convenience: boundary from the request's Content-Type.
std::optional<MultipartForm> ParseMultipart(const Request& request, std::string* error = nullptr);

}  // namespace net::http
