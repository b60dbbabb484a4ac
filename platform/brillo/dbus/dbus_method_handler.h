/*
 * Each Make*Handler copies a typed callback into a lambda that becomes the RawHandler. On each
 * call it reads the inputs into a tuple of ArgStorage values and replies InvalidArgs on a
 * mismatch. It then runs the callback, passing inputs from the tuple and outputs as pointers into
 * it. The return value and then the outputs are written to the reply in parameter order.
 * DescribeArguments and DescribeAsyncArguments derive the matching introspection record from the
 * same in/out split.
 */
#ifndef BRILLO_DBUS_DBUS_METHOD_HANDLER_H_
#define BRILLO_DBUS_DBUS_METHOD_HANDLER_H_

#include <stddef.h>

#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include "base/functional/callback.h"
#include "brillo/dbus/data_serialization.h"
#include "brillo/dbus/dbus_method_response.h"
#include "brillo/dbus/introspection.h"
#include "brillo/dbus/utils.h"
#include "brillo/errors/error.h"
#include "dbus/exported_object.h"
#include "dbus/message.h"

// Turns typed handlers into raw D-Bus method handlers: arguments are read
// from the call (a mismatch is answered with InvalidArgs before the handler
// runs) and results written to the reply.
namespace brillo::dbus_utils::internal {

using RawHandler = dbus::ExportedObject::MethodCallCallback;
using ResponseSender = dbus::ExportedObject::ResponseSender;

// Non-const pointers are results; everything else is read from the call.
template <typename Arg>
inline constexpr bool kIsOutArg =
    std::is_pointer_v<Arg> && !std::is_const_v<std::remove_pointer_t<Arg>>;

// The value kept for one parameter: int32_t for int32_t*, std::string for const std::string& or
// std::string.
template <typename Arg>
using ArgStorage = std::conditional_t<kIsOutArg<Arg>,
                                      std::remove_pointer_t<Arg>,
                                      std::remove_cvref_t<Arg>>;

template <typename Arg>
bool ReadInArg(dbus::MessageReader* reader, ArgStorage<Arg>* value) {
  // Out-arguments take nothing from the call; the handler fills them.
  if constexpr (kIsOutArg<Arg>)
    return true;
  else
    return PopValueFromReader(reader, value);
}

// decltype(auto) keeps the reference category. A by-value std::string parameter gets its stored
// value moved in, a const std::string& binds to it, and an out-argument gets a pointer to its
// storage.
template <typename Arg>
decltype(auto) PassArg(ArgStorage<Arg>& value) {
  if constexpr (kIsOutArg<Arg>)
    return &value;
  else
    return static_cast<Arg&&>(value);
}

template <typename Arg>
void WriteOutArg(dbus::MessageWriter* writer, const ArgStorage<Arg>& value) {
  // Inputs write nothing; only out-arguments reach the reply.
  if constexpr (kIsOutArg<Arg>)
    AppendValueToWriter(writer, value);
}

// Reads every input argument; false on a missing, extra or mistyped one.
template <typename... Args, size_t... I>
bool ReadInArgs(dbus::MessageReader* reader,
                [[maybe_unused]] std::tuple<ArgStorage<Args>...>* values,
                std::index_sequence<I...>) {
  // The && fold stops at the first failed read, and the HasMoreData check rejects extra trailing
  // arguments; with no Args, only that check remains.
  return (ReadInArg<Args>(reader, &std::get<I>(*values)) && ...) &&
         !reader->HasMoreData();
}

// The introspection record of a typed handler R Method(Args...): inputs
// first, then R (unless void) and the out-pointers as results.
template <typename R, typename... Args>
IntrospectedMember DescribeArguments(const std::string& method_name) {
  // The comma fold keeps declaration order. For example, bool M(int32_t, std::string*) records in
  // "i" and out "b" then "s".
  IntrospectedMember description{method_name, {}, {}};
  if constexpr (!std::is_void_v<R>) {
    description.out.push_back(
        {"", DBusType<std::remove_cvref_t<R>>::GetSignature()});
  }
  ((kIsOutArg<Args> ? description.out : description.in)
       .push_back({"", DBusType<ArgStorage<Args>>::GetSignature()}),
   ...);
  return description;
}

void SendInvalidArgs(dbus::MethodCall* method_call, ResponseSender sender);
void SendError(dbus::MethodCall* method_call,
               ResponseSender sender,
               const brillo::Error* error);

template <typename R, typename... Args>
RawHandler MakeSimpleHandler(base::RepeatingCallback<R(Args...)> handler) {
  return RawHandler([handler](dbus::MethodCall* method_call,
                              ResponseSender sender) {
    using Sequence = std::index_sequence_for<Args...>;
    // Storage for every parameter lives until the reply is sent, so the out-pointers given to the
    // handler stay valid while it runs.
    std::tuple<ArgStorage<Args>...> values;
    dbus::MessageReader reader(method_call);
    if (!ReadInArgs<Args...>(&reader, &values, Sequence())) {
      SendInvalidArgs(method_call, std::move(sender));
      return;
    }
    // The reply exists before the handler runs so its return value can be appended straight away.
    std::unique_ptr<dbus::Response> response =
        dbus::Response::FromMethodCall(method_call);
    dbus::MessageWriter writer(response.get());
    std::apply(
        [&](auto&... value) {
          if constexpr (std::is_void_v<R>) {
            handler.Run(PassArg<Args>(value)...);
          } else {
            // The return value is written before the out-arguments, the same order
            // DescribeArguments records.
            AppendValueToWriter(&writer, handler.Run(PassArg<Args>(value)...));
          }
          (WriteOutArg<Args>(&writer, value), ...);
        },
        values);
    std::move(sender).Run(std::move(response));
  });
}

// |handler| returns false with |error| set to fail the call.
template <typename... Args>
RawHandler MakeHandlerWithError(
    base::RepeatingCallback<bool(ErrorPtr*, Args...)> handler) {
  return RawHandler(
      [handler](dbus::MethodCall* method_call, ResponseSender sender) {
        using Sequence = std::index_sequence_for<Args...>;
        std::tuple<ArgStorage<Args>...> values;
        dbus::MessageReader reader(method_call);
        if (!ReadInArgs<Args...>(&reader, &values, Sequence())) {
          SendInvalidArgs(method_call, std::move(sender));
          return;
        }
        // Out-arguments are written only on success; a failing handler's partial outputs are
        // dropped.
        ErrorPtr error;
        bool success = std::apply(
            [&](auto&... value) {
              return handler.Run(&error, PassArg<Args>(value)...);
            },
            values);
        if (!success) {
          SendError(method_call, std::move(sender), error.get());
          return;
        }
        std::unique_ptr<dbus::Response> response =
            dbus::Response::FromMethodCall(method_call);
        dbus::MessageWriter writer(response.get());
        std::apply(
            [&](auto&... value) { (WriteOutArg<Args>(&writer, value), ...); },
            values);
        std::move(sender).Run(std::move(response));
      });
}

// Like MakeHandlerWithError, the handler also seeing the call itself.
template <typename... Args>
RawHandler MakeHandlerWithErrorAndMessage(
    base::RepeatingCallback<bool(ErrorPtr*, dbus::Message*, Args...)> handler) {
  return RawHandler(
      [handler](dbus::MethodCall* method_call, ResponseSender sender) {
        using Sequence = std::index_sequence_for<Args...>;
        std::tuple<ArgStorage<Args>...> values;
        dbus::MessageReader reader(method_call);
        if (!ReadInArgs<Args...>(&reader, &values, Sequence())) {
          SendInvalidArgs(method_call, std::move(sender));
          return;
        }
        ErrorPtr error;
        bool success = std::apply(
            [&](auto&... value) {
              // The call itself is passed as the dbus::Message*, after the error pointer and
              // before the typed arguments.
              return handler.Run(&error, method_call, PassArg<Args>(value)...);
            },
            values);
        if (!success) {
          SendError(method_call, std::move(sender), error.get());
          return;
        }
        std::unique_ptr<dbus::Response> response =
            dbus::Response::FromMethodCall(method_call);
        dbus::MessageWriter writer(response.get());
        std::apply(
            [&](auto&... value) { (WriteOutArg<Args>(&writer, value), ...); },
            values);
        std::move(sender).Run(std::move(response));
      });
}

// void Method(std::unique_ptr<DBusMethodResponse<Out...>>, In...): the
// handler answers through the response object, now or later.
template <typename... OutArgs, typename... InArgs>
RawHandler MakeAsyncHandler(
    base::RepeatingCallback<void(std::unique_ptr<DBusMethodResponse<OutArgs...>>,
                                 InArgs...)> handler) {
  return RawHandler(
      [handler](dbus::MethodCall* method_call, ResponseSender sender) {
        using Sequence = std::index_sequence_for<InArgs...>;
        std::tuple<ArgStorage<InArgs>...> values;
        dbus::MessageReader reader(method_call);
        if (!ReadInArgs<InArgs...>(&reader, &values, Sequence())) {
          SendInvalidArgs(method_call, std::move(sender));
          return;
        }
        // The sender moves into the response object, so answering the call is left entirely to the
        // handler through it.
        auto response = std::make_unique<DBusMethodResponse<OutArgs...>>(
            method_call, std::move(sender));
        std::apply(
            [&](auto&... value) {
              // values ends with this lambda, so a handler that answers later must not keep
              // references to its inputs.
              handler.Run(std::move(response), PassArg<InArgs>(value)...);
            },
            values);
      });
}

// DescribeAsyncArguments<Out...>::With<In...>(name).
template <typename... OutArgs>
struct DescribeAsyncArguments {
  template <typename... InArgs>
  static IntrospectedMember With(const std::string& method_name) {
    // Unlike DescribeArguments, the outputs come from the response's type list rather than from
    // pointer parameters.
    IntrospectedMember description{method_name, {}, {}};
    (description.in.push_back(
         {"", DBusType<ArgStorage<InArgs>>::GetSignature()}),
     ...);
    (description.out.push_back({"", DBusType<OutArgs>::GetSignature()}), ...);
    return description;
  }
};

}  // namespace brillo::dbus_utils::internal

#endif  // BRILLO_DBUS_DBUS_METHOD_HANDLER_H_
