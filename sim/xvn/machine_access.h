// Handlers that act on the machine their path names ("{id}"): the step that finds it, or
// answers 404, for Platform_State::read (Model = const Platform_Model) and change (Model =
// Platform_Model) alike:
//
//   call.state.read(on_machine<const Platform_Model>(
//       call, [&](auto& model, const Machine_Record& machine, const State_Directory& dir) {
//         ...
//       }));
#pragma once

#include "sim/xvn/platform_model.h"
#include "sim/xvn/state_directory.h"
#include "sim/xvn/xvn_route.h"

// `f(Model&, const Machine_Record&, const State_Directory&)` gives the answer; the step lives only
// as long as the call it is handed to, which is how long `call` and `f` are kept by reference.
template <typename Model, typename F>
auto on_machine(const Xvn_Call& call, F&& f) {
  return [&call, &f](Model& model, const State_Directory& dir) {
    const std::string& id = call.param("id");
    const Machine_Record* machine = model.machine(id);
    return machine ? f(model, *machine, dir) : Xvn_Answer::not_found("server", id);
  };
}
