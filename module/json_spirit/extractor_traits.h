// Empty bases that mark what an extractor is; they hold nothing and add no operations.
#pragma once

namespace json_spirit {

// Loads members of a JSON container into the caller's variables.
struct Container_Loader {};

// Place for a per-member callback; no extractor offers one yet.
struct Callbackable_T {};

}  // namespace json_spirit
