// The catalog component of this module's backup sets and the names of its views.
#pragma once

namespace velmoraxvn {

inline constexpr const char* CATALOG_COMPONENT = "velmoraxvn";
inline constexpr const char* VIEW_CATALOGS = "catalogs";
inline constexpr const char* VIEW_BASE_CATALOG = "base_catalog";
inline constexpr const char* VIEW_RESTORE = "restore";

}  // namespace velmoraxvn
