// Uri: an address split into its parts and put together again; MergePath resolves a path
// against the previous one. Used by the HTTP exchange and the cookie store.
#pragma once

#include <string>
#include <string_view>

#include "http/net/net_types.h"

namespace brevis {

// Parts that GetFullURI may add besides scheme, host, port, path and parameters.
enum OptionalField : unsigned { ofAuthInfo = 1u, ofBookmark = 2u };

class Uri {
 public:
  Uri() = default;
  // Parses a non-empty text as SetURI does.
  explicit Uri(std::u16string_view uri);

  // Parses any text (never fails): "scheme://user:pass@host:port/path/doc?params" when it
  // holds "://", else a relative "path/doc?params". Backslashes count as "/".
  void SetURI(std::u16string_view uri);
  // The rebuilt address without user information and bookmark. Throws NetUriError as
  // GetFullURI does.
  std::u16string URI() const { return GetFullURI(0); }

  // Protocol "://" [user [":" password] "@"] host [":" port] path document ["?" params]
  // ["#" bookmark]. The port is left out when it is the scheme's default ("80" for http,
  // "443" for https, "21" for ftp, compared as text). Throws NetUriError "Protocol field is
  // empty" or "Host field is empty".
  std::u16string GetFullURI(unsigned optional_fields = ofAuthInfo | ofBookmark) const;
  // Path + Document, then "?" + Params when there are parameters: the request target.
  std::u16string GetPathAndParams() const;

  // Every backslash becomes "/".
  static std::u16string NormalizePath(std::u16string_view path);
  // Percent-encoders for form submissions (url_encoders.cpp). Characters outside the passing
  // set become UTF-8 bytes written as "%XX".
  static std::u16string URLEncode(std::u16string_view uri);
  static std::u16string PathEncode(std::u16string_view path);
  static std::u16string ParamsEncode(std::u16string_view params);

  std::u16string Document;
  std::u16string Protocol;
  std::u16string Port;
  std::u16string Path;
  std::u16string Host;
  std::u16string Bookmark;
  std::u16string Username;
  std::u16string Password;
  std::u16string Params;
  brevis::IPVersion IPVersion = ivIPv4;
};

// Resolves `path` against `base_path`: an absolute path is returned as it is; otherwise the two
// are joined, runs of delimiters collapse and ".." removes the segment before it. A trailing
// delimiter stays only when `path` was empty or ended with one.
std::u16string MergePath(std::u16string_view base_path, std::u16string_view path,
                         std::u16string_view delimiter = u"/");

}  // namespace brevis
