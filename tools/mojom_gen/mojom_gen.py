#!/usr/bin/env python3
"""Generates C++ bindings (structs, serialisers, validators, proxies and
stubs) from .mojom files.

  mojom_gen.py --root SRC_ROOT [-I DIR]... --out OUT_DIR FILE.mojom...

For each FILE (a path under SRC_ROOT) it writes OUT_DIR/FILE.h and
OUT_DIR/FILE.cc, to be included as "FILE.h".
"""

import argparse
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import mojom_model as m  # noqa: E402
import mojom_parser  # noqa: E402


class GenError(Exception):
    pass


# --- resolution --------------------------------------------------------------


class Resolver:
    def __init__(self, search_dirs):
        self.search_dirs = search_dirs
        self.modules = {}

    def load(self, rel_path):
        if rel_path in self.modules:
            return self.modules[rel_path]
        path = mojom_parser.find_import(rel_path, self.search_dirs)
        module = mojom_parser.parse_file(path, rel_path)
        module.rel_path = rel_path
        self.modules[rel_path] = module
        for imp in module.imports:
            module.imported_modules.append(self.load(imp))
        self._resolve(module)
        return module

    def _symbols(self, module):
        table = {}

        def add(name, definition):
            table[name] = definition
            table[module.namespace + "." + name] = definition

        for d in module.definitions:
            d.module = module
            add(d.name, d)
            for nested in getattr(d, "nested", []):
                nested.module = module
                nested.parent = d
                add(d.name + "." + nested.name, nested)
        return table

    def _resolve(self, module):
        table = {}
        for imported in module.imported_modules:
            same_namespace = imported.namespace == module.namespace
            for key, value in imported.symbols.items():
                if key.startswith(imported.namespace + "."):
                    table[key] = value
                    # Names of the module's own namespace need no prefix,
                    # whichever file defines them.
                    if same_namespace:
                        table[key[len(imported.namespace) + 1:]] = value
        own = self._symbols(module)
        table.update(own)
        module.symbols = own
        self.table = table
        for d in module.definitions:
            scope = d.name
            if isinstance(d, m.Struct):
                for nested in d.nested:
                    self._resolve_nested(nested, scope)
                for f in d.fields:
                    f.kind = self.kind(f.spec, scope)
                self._check_versions(d.fields, d.name)
                d.packed = m.pack(d.fields)
                d.versions = m.version_sizes(d.packed)
            elif isinstance(d, m.Union):
                for f in d.fields:
                    f.kind = self.kind(f.spec, None)
                m.ordered_fields(d.fields)
            elif isinstance(d, m.Enum):
                self._number_enum(d)
            elif isinstance(d, m.Constant):
                d.kind = self.kind(d.spec, None)
            elif isinstance(d, m.Interface):
                for nested in d.nested:
                    self._resolve_nested(nested, scope)
                self._resolve_interface(d, module)

    def _resolve_nested(self, nested, scope):
        if isinstance(nested, m.Enum):
            self._number_enum(nested)
        elif isinstance(nested, m.Constant):
            nested.kind = self.kind(nested.spec, scope)

    def _number_enum(self, enum):
        value = -1
        for v in enum.values:
            if v.value is None:
                value += 1
            else:
                try:
                    value = int(v.value, 0)
                except ValueError:
                    ref = [x for x in enum.values if x.name == v.value]
                    if not ref:
                        raise GenError("enum %s: unknown value %s" %
                                       (enum.name, v.value))
                    value = ref[0].numeric
            v.numeric = value

    def _check_versions(self, fields, owner):
        last = 0
        for f in m.ordered_fields(fields):
            if f.min_version < last:
                raise GenError("%s.%s: MinVersion must not decrease" %
                               (owner, f.name))
            if f.min_version > 0 and (f.kind.is_pointer or f.kind.is_handle) \
                    and not f.kind.nullable:
                raise GenError("%s.%s: fields added later must be nullable" %
                               (owner, f.name))
            last = f.min_version

    def _resolve_interface(self, interface, module):
        ordinal = -1
        version = 0
        for method in interface.methods:
            if "Sync" in method.attributes:
                # The bindings have no blocking calls: silently emitting an
                # asynchronous method would hide a caller's wrong assumption.
                raise GenError("%s.%s: [Sync] methods are not supported" %
                               (interface.name, method.name))
            ordinal = method.ordinal if method.ordinal is not None \
                else ordinal + 1
            method.resolved_ordinal = ordinal
            version = max(version, method.min_version)
            for params, suffix in ((method.params, "Params"),
                                   (method.response, "ResponseParams")):
                if params is None:
                    continue
                struct = m.Struct("%s_%s_%s" % (interface.name, method.name,
                                                suffix), {})
                struct.module = module
                struct.is_params = True
                struct.fields = params
                for f in params:
                    f.kind = self.kind(f.spec, interface.name)
                    version = max(version, f.min_version)
                self._check_versions(params, struct.name)
                struct.packed = m.pack(params)
                struct.versions = m.version_sizes(struct.packed)
                if suffix == "Params":
                    method.params_struct = struct
                else:
                    method.response_struct = struct
        interface.version = version

    def lookup(self, name, scope):
        candidates = []
        if scope:
            candidates.append(scope + "." + name)
        candidates.append(name)
        for c in candidates:
            if c in self.table:
                return self.table[c]
        raise GenError("unknown type %s" % name)

    def kind(self, spec, scope):
        name = spec.name
        if name in m.PRIMITIVES:
            kind = m.PrimitiveKind(name)
        elif name == "string":
            kind = m.StringKind()
        elif name == "array":
            fixed = spec.args[1] if len(spec.args) > 1 else 0
            element = self.kind(spec.args[0], scope)
            if m.is_nullable_value(element):
                raise GenError("arrays of nullable values are not supported")
            kind = m.ArrayKind(element, fixed)
        elif name == "map":
            key = self.kind(spec.args[0], scope)
            value = self.kind(spec.args[1], scope)
            if key.nullable or m.is_nullable_value(value) or not isinstance(
                    key, (m.PrimitiveKind, m.StringKind, m.EnumKind)):
                raise GenError("map keys must be plain values, map values "
                               "not nullable values")
            kind = m.MapKind(key, value)
        elif name == "handle":
            subtype = spec.args[0] if spec.args else None
            if subtype not in m.HANDLE_TYPES:
                raise GenError("unsupported handle<%s>" % subtype)
            kind = m.HandleKind(subtype)
        elif name in ("pending_remote", "pending_receiver",
                      "pending_associated_remote",
                      "pending_associated_receiver"):
            target = self.lookup(spec.args[0].name, scope)
            role = "remote" if name.endswith("remote") else "receiver"
            kind = m.InterfaceKind(target, role, "associated" in name, False)
        elif name == "legacy_request":
            target = self.lookup(spec.args[0].name, scope)
            kind = m.InterfaceKind(target, "receiver", False, True)
        else:
            target = self.lookup(name, scope)
            if isinstance(target, m.Struct):
                kind = m.StructKind(target)
            elif isinstance(target, m.Union):
                kind = m.UnionKind(target)
            elif isinstance(target, m.Enum):
                kind = m.EnumKind(target)
            elif isinstance(target, m.Interface):
                kind = m.InterfaceKind(target, "remote", False, True)
            else:
                raise GenError("%s is not a type" % name)
        return kind.with_nullable(spec.nullable)


# --- C++ naming --------------------------------------------------------------


def qualified(definition, current):
    name = cpp_name(definition)
    if definition.module is current:
        return name
    return "::" + definition.module.cpp_namespace + "::" + name


def cpp_name(definition):
    parent = getattr(definition, "parent", None)
    if parent is not None:
        return parent.name + "_" + definition.name
    return definition.name


def internal_name(definition, current, suffix):
    name = cpp_name(definition) + suffix
    if definition.module is current:
        return "internal::" + name
    return "::%s::internal::%s" % (definition.module.cpp_namespace, name)


def cpp_type(kind, module):
    if isinstance(kind, m.PrimitiveKind):
        base = kind.cpp
    elif isinstance(kind, m.StringKind):
        base = "std::string"
    elif isinstance(kind, m.ArrayKind):
        base = "std::vector<%s>" % cpp_type(kind.element, module)
    elif isinstance(kind, m.StructKind):
        return qualified(kind.struct, module) + "Ptr"
    elif isinstance(kind, m.UnionKind):
        return qualified(kind.union, module) + "Ptr"
    elif isinstance(kind, m.MapKind):
        base = "std::map<%s, %s>" % (cpp_type(kind.key, module),
                                     cpp_type(kind.value, module))
    elif isinstance(kind, m.EnumKind):
        base = qualified(kind.enum, module)
    elif isinstance(kind, m.HandleKind):
        return m.HANDLE_TYPES[kind.subtype]
    elif isinstance(kind, m.InterfaceKind):
        iface = qualified(kind.interface, module)
        if kind.associated:
            if kind.role == "remote":
                return "mojo::PendingAssociatedRemote<%s>" % iface
            return "mojo::PendingAssociatedReceiver<%s>" % iface
        if kind.legacy:
            if kind.role == "remote":
                return "mojo::InterfacePtr<%s>" % iface
            return "mojo::InterfaceRequest<%s>" % iface
        if kind.role == "remote":
            return "mojo::PendingRemote<%s>" % iface
        return "mojo::PendingReceiver<%s>" % iface
    else:
        raise GenError("no C++ type for %r" % kind)
    if kind.nullable:
        return "std::optional<%s>" % base
    return base


def is_copyable(kind):
    if isinstance(kind, (m.PrimitiveKind, m.EnumKind, m.StringKind)):
        return True
    if isinstance(kind, m.ArrayKind):
        return is_copyable(kind.element)
    if isinstance(kind, m.MapKind):
        return is_copyable(kind.key) and is_copyable(kind.value)
    return False


def is_cheap(kind):
    return isinstance(kind, (m.PrimitiveKind, m.EnumKind)) and \
        not kind.nullable


def param_type(kind, module):
    t = cpp_type(kind, module)
    if is_cheap(kind) or not is_copyable(kind):
        return t
    return "const %s&" % t


def has_handles(kind, seen=None):
    seen = seen or set()
    if isinstance(kind, (m.HandleKind, m.InterfaceKind)):
        return True
    if isinstance(kind, m.ArrayKind):
        return has_handles(kind.element, seen)
    if isinstance(kind, m.MapKind):
        return has_handles(kind.value, seen)
    if isinstance(kind, m.UnionKind):
        if id(kind.union) in seen:
            return False
        seen.add(id(kind.union))
        return any(has_handles(f.kind, seen) for f in kind.union.fields)
    if isinstance(kind, m.StructKind):
        if id(kind.struct) in seen:
            return False
        seen.add(id(kind.struct))
        return any(has_handles(f.kind, seen) for f in kind.struct.fields)
    return False


def element_bits(kind):
    if isinstance(kind, m.PrimitiveKind) and kind.is_bool:
        return 1
    if isinstance(kind, m.InterfaceKind):
        return 8 * kind.size
    return 8 * kind.size


def cpp_literal(kind, value):
    if isinstance(kind, m.StringKind):
        return value
    if isinstance(kind, m.PrimitiveKind):
        if kind.name == "bool":
            return "true" if value == "true" else "false"
        if kind.name in ("float", "double"):
            return value + ("f" if kind.name == "float" and "." in value
                            else "")
        return value
    return value


# --- code emission -----------------------------------------------------------


class Emitter:
    def __init__(self, module):
        self.module = module
        self.counter = 0

    def var(self, prefix):
        self.counter += 1
        return "%s%d" % (prefix, self.counter)

    # Serialises |expr| (a mutable lvalue) into the field at |off|.
    def serialize(self, kind, expr, off, out, indent, in_union=False):
        pad = " " * indent
        mod = self.module
        if isinstance(kind, m.UnionKind):
            fn = internal_name(kind.union, mod, "_SerializeInline")
            out.append("%sif (%s) {" % (pad, expr))
            if in_union:
                u = self.var("union")
                out.append("%s  size_t %s = buffer->Allocate(16);" % (pad, u))
                out.append("%s  %s(%s.get(), buffer, context, %s);" %
                           (pad, fn, expr, u))
                out.append("%s  buffer->WritePointer(%s, %s);" % (pad, off, u))
            else:
                out.append("%s  %s(%s.get(), buffer, context, %s);" %
                           (pad, fn, expr, off))
            out.append("%s}" % pad)
            return
        if isinstance(kind, m.MapKind):
            mp = self.var("map")
            at = self.var("map_at")
            if kind.nullable:
                out.append("%sif (%s) {" % (pad, expr))
                out.append("%s  auto& %s = *%s;" % (pad, mp, expr))
            else:
                out.append("%s{" % pad)
                out.append("%s  auto& %s = %s;" % (pad, mp, expr))
            out.append("%s  size_t %s = buffer->AllocateStruct(24, 0);" % (pad, at))
            for part, el, slot in (("first", kind.key, 8), ("second", kind.value, 16)):
                arr = self.var("array")
                i = self.var("i")
                it = self.var("entry")
                count = "static_cast<uint32_t>(%s.size())" % mp
                if element_bits(el) == 1:
                    storage = "(%s + 7) / 8" % count
                else:
                    storage = "%s * %d" % (count, el.size)
                out.append("%s  size_t %s = buffer->AllocateArray(%s, %s);" %
                           (pad, arr, storage, count))
                out.append("%s  size_t %s = 0;" % (pad, i))
                out.append("%s  for (auto& %s : %s) {" % (pad, it, mp))
                if element_bits(el) == 1:
                    out.append("%s    buffer->SetBit(%s + 8 + %s / 8, %s %% 8, %s.%s);"
                               % (pad, arr, i, i, it, part))
                else:
                    value = "%s.%s" % (it, part)
                    if part == "first" and not is_cheap(el):
                        tmp = self.var("key")
                        out.append("%s    auto %s = %s;" % (pad, tmp, value))
                        value = tmp
                    self.serialize(el, value, "%s + 8 + %s * %d" % (arr, i, el.size),
                                   out, indent + 4)
                out.append("%s    ++%s;" % (pad, i))
                out.append("%s  }" % pad)
                out.append("%s  buffer->WritePointer(%s + %d, %s);" % (pad, at, slot, arr))
            out.append("%s  buffer->WritePointer(%s, %s);" % (pad, off, at))
            out.append("%s}" % pad)
            return
        if isinstance(kind, m.PrimitiveKind):
            value = "*" + expr if kind.nullable else expr
            out.append("%sbuffer->Write<%s>(%s, %s);" %
                       (pad, kind.cpp, off, value))
        elif isinstance(kind, m.EnumKind):
            value = "*" + expr if kind.nullable else expr
            out.append("%sbuffer->Write<int32_t>(%s, static_cast<int32_t>(%s));"
                       % (pad, off, value))
        elif isinstance(kind, m.StringKind):
            if kind.nullable:
                out.append("%sif (%s)" % (pad, expr))
                out.append("%s  buffer->WritePointer(%s, buffer->SerializeString(*%s));"
                           % (pad, off, expr))
            else:
                out.append("%sbuffer->WritePointer(%s, buffer->SerializeString(%s));"
                           % (pad, off, expr))
        elif isinstance(kind, m.StructKind):
            fn = internal_name(kind.struct, mod, "_Serialize")
            out.append("%sif (%s)" % (pad, expr))
            out.append("%s  buffer->WritePointer(%s, %s(%s.get(), buffer, context));"
                       % (pad, off, fn, expr))
        elif isinstance(kind, m.ArrayKind):
            arr = self.var("array")
            at = self.var("at")
            i = self.var("i")
            if kind.nullable:
                out.append("%sif (%s) {" % (pad, expr))
                out.append("%s  auto& %s = *%s;" % (pad, arr, expr))
            else:
                out.append("%s{" % pad)
                out.append("%s  auto& %s = %s;" % (pad, arr, expr))
            el = kind.element
            count = "static_cast<uint32_t>(%s.size())" % arr
            if element_bits(el) == 1:
                storage = "(%s + 7) / 8" % count
            else:
                storage = "%s * %d" % (count, el.size)
            out.append("%s  size_t %s = buffer->AllocateArray(%s, %s);" %
                       (pad, at, storage, count))
            out.append("%s  for (size_t %s = 0; %s < %s.size(); ++%s) {" %
                       (pad, i, i, arr, i))
            if element_bits(el) == 1:
                out.append("%s    buffer->SetBit(%s + 8 + %s / 8, %s %% 8, %s[%s]);"
                           % (pad, at, i, i, arr, i))
            else:
                self.serialize(el, "%s[%s]" % (arr, i),
                               "%s + 8 + %s * %d" % (at, i, el.size), out,
                               indent + 4)
            out.append("%s  }" % pad)
            out.append("%s  buffer->WritePointer(%s, %s);" % (pad, off, at))
            out.append("%s}" % pad)
        elif isinstance(kind, m.HandleKind):
            out.append("%sbuffer->Write<uint32_t>(%s, context->AddHandle(std::move(%s)));"
                       % (pad, off, expr))
        elif isinstance(kind, m.InterfaceKind) and kind.associated:
            if kind.role == "remote":
                info = self.var("remote")
                out.append("%sauto %s = std::move(%s);" % (pad, info, expr))
                out.append("%sbuffer->Write<uint32_t>(%s + 4, %s.version());" %
                           (pad, off, info))
                out.append("%sbuffer->Write<uint32_t>(%s, context->AddAssociatedEndpoint(%s.PassHandle()));"
                           % (pad, off, info))
            else:
                out.append("%sbuffer->Write<uint32_t>(%s, context->AddAssociatedEndpoint(%s.PassHandle()));"
                           % (pad, off, expr))
        elif isinstance(kind, m.InterfaceKind):
            if kind.role == "remote":
                info = self.var("remote")
                if kind.legacy:
                    out.append("%sauto %s = %s.PassInterface();" %
                               (pad, info, expr))
                else:
                    out.append("%sauto %s = std::move(%s);" % (pad, info, expr))
                out.append("%sbuffer->Write<uint32_t>(%s, %s.version());" %
                           (pad, "%s + 4" % off, info))
                out.append("%sbuffer->Write<uint32_t>(%s, context->AddHandle(%s.PassPipe()));"
                           % (pad, off, info))
            else:
                out.append("%sbuffer->Write<uint32_t>(%s, context->AddHandle(%s.PassPipe()));"
                           % (pad, off, expr))
        else:
            raise GenError("cannot serialise %r" % kind)

    # Reads the validated field at |ptr| into the lvalue |expr|.
    def deserialize(self, kind, ptr, expr, out, indent, in_union=False):
        pad = " " * indent
        mod = self.module
        if isinstance(kind, m.UnionKind):
            fn = internal_name(kind.union, mod, "_DeserializeInline")
            if in_union:
                u = self.var("union")
                out.append("%sif (const uint8_t* %s = mojo::internal::PointerTarget(%s)) {"
                           % (pad, u, ptr))
                out.append("%s  if (!%s(%s, context, &%s))" % (pad, fn, u, expr))
                out.append("%s    return false;" % pad)
                out.append("%s}" % pad)
            else:
                out.append("%sif (!%s(%s, context, &%s))" % (pad, fn, ptr, expr))
                out.append("%s  return false;" % pad)
            return
        if isinstance(kind, m.MapKind):
            mp = self.var("map")
            n = self.var("count")
            out.append("%sif (const uint8_t* %s = mojo::internal::PointerTarget(%s)) {"
                       % (pad, mp, ptr))
            out.append("%s  const uint8_t* keys = mojo::internal::PointerTarget(%s + 8);" % (pad, mp))
            out.append("%s  const uint8_t* values = mojo::internal::PointerTarget(%s + 16);" % (pad, mp))
            out.append("%s  uint32_t %s = mojo::internal::ReadWire<uint32_t>(keys + 4);" % (pad, n))
            result = self.var("result")
            out.append("%s  %s %s;" % (pad, cpp_type(kind.with_nullable(False), mod), result))
            i = self.var("i")
            out.append("%s  for (uint32_t %s = 0; %s < %s; ++%s) {" % (pad, i, i, n, i))
            key = self.var("key")
            value = self.var("value")
            out.append("%s    %s %s{};" % (pad, cpp_type(kind.key, mod), key))
            out.append("%s    %s %s{};" % (pad, cpp_type(kind.value, mod), value))
            for el, var, arr in ((kind.key, key, "keys"), (kind.value, value, "values")):
                if element_bits(el) == 1:
                    out.append("%s    %s = mojo::internal::ReadWireBit(%s + 8 + %s / 8, %s %% 8);"
                               % (pad, var, arr, i, i))
                else:
                    self.deserialize(el, "%s + 8 + %s * %d" % (arr, i, el.size), var,
                                     out, indent + 4)
            out.append("%s    %s.emplace(std::move(%s), std::move(%s));" % (pad, result, key, value))
            out.append("%s  }" % pad)
            out.append("%s  %s = std::move(%s);" % (pad, expr, result))
            out.append("%s}" % pad)
            return
        if isinstance(kind, m.PrimitiveKind):
            out.append("%s%s = mojo::internal::ReadWire<%s>(%s);" %
                       (pad, expr, kind.cpp, ptr))
        elif isinstance(kind, m.EnumKind):
            enum = qualified(kind.enum, mod)
            raw = "mojo::internal::ReadWire<int32_t>(%s)" % ptr
            if kind.enum.extensible:
                out.append("%s%s = %sFromWire(%s);" %
                           (pad, expr,
                            internal_name(kind.enum, mod, "_"), raw))
            else:
                out.append("%s%s = static_cast<%s>(%s);" % (pad, expr, enum, raw))
        elif isinstance(kind, m.StringKind):
            s = self.var("string")
            out.append("%sif (const uint8_t* %s = mojo::internal::PointerTarget(%s))"
                       % (pad, s, ptr))
            out.append("%s  %s = mojo::internal::ReadString(%s);" % (pad, expr, s))
        elif isinstance(kind, m.StructKind):
            s = self.var("struct")
            t = qualified(kind.struct, mod)
            fn = internal_name(kind.struct, mod, "_Deserialize")
            out.append("%sif (const uint8_t* %s = mojo::internal::PointerTarget(%s)) {"
                       % (pad, s, ptr))
            out.append("%s  %s = std::make_unique<%s>();" % (pad, expr, t))
            out.append("%s  if (!%s(%s, context, %s.get()))" % (pad, fn, s, expr))
            out.append("%s    return false;" % pad)
            out.append("%s}" % pad)
        elif isinstance(kind, m.ArrayKind):
            a = self.var("array")
            n = self.var("count")
            i = self.var("i")
            vec = self.var("vector")
            el = kind.element
            out.append("%sif (const uint8_t* %s = mojo::internal::PointerTarget(%s)) {"
                       % (pad, a, ptr))
            out.append("%s  uint32_t %s = mojo::internal::ReadWire<uint32_t>(%s + 4);"
                       % (pad, n, a))
            out.append("%s  %s %s(%s);" %
                       (pad, cpp_type(kind.with_nullable(False), mod), vec, n))
            out.append("%s  for (uint32_t %s = 0; %s < %s; ++%s) {" %
                       (pad, i, i, n, i))
            if element_bits(el) == 1:
                out.append("%s    %s[%s] = mojo::internal::ReadWireBit(%s + 8 + %s / 8, %s %% 8);"
                           % (pad, vec, i, a, i, i))
            else:
                self.deserialize(el, "%s + 8 + %s * %d" % (a, i, el.size),
                                 "%s[%s]" % (vec, i), out, indent + 4)
            out.append("%s  }" % pad)
            out.append("%s  %s = std::move(%s);" % (pad, expr, vec))
            out.append("%s}" % pad)
        elif isinstance(kind, m.HandleKind):
            method = {
                None: "TakeHandle",
                "message_pipe": "TakeMessagePipe",
                "shared_buffer": "TakeSharedBuffer",
                "platform": "TakePlatformHandle",
            }[kind.subtype]
            out.append("%s%s = context->%s(mojo::internal::ReadWire<uint32_t>(%s));"
                       % (pad, expr, method, ptr))
        elif isinstance(kind, m.InterfaceKind) and kind.associated:
            end = "context->TakeAssociatedEndpoint(mojo::internal::ReadWire<uint32_t>(%s))" % ptr
            t = cpp_type(kind.with_nullable(False), mod)
            if kind.role == "remote":
                out.append("%s%s = %s(%s, mojo::internal::ReadWire<uint32_t>(%s + 4));"
                           % (pad, expr, t, end, ptr))
            else:
                out.append("%s%s = %s(%s);" % (pad, expr, t, end))
        elif isinstance(kind, m.InterfaceKind):
            pipe = "context->TakeMessagePipe(mojo::internal::ReadWire<uint32_t>(%s))" % ptr
            t = cpp_type(kind.with_nullable(False), mod)
            if kind.role == "remote":
                info = "mojo::PendingRemote<%s>(%s, mojo::internal::ReadWire<uint32_t>(%s + 4))" % (
                    qualified(kind.interface, mod), pipe, ptr)
                if kind.legacy:
                    out.append("%s%s.Bind(%s);" % (pad, expr, info))
                else:
                    out.append("%s%s = %s;" % (pad, expr, info))
            else:
                out.append("%s%s = %s(%s);" % (pad, expr, t, pipe))
        else:
            raise GenError("cannot deserialise %r" % kind)

    # Validates the field at |ptr|; emits "return false" on failure.
    def validate(self, kind, ptr, out, indent, in_union=False):
        pad = " " * indent
        mod = self.module
        if isinstance(kind, m.PrimitiveKind):
            return
        if isinstance(kind, m.UnionKind):
            fn = internal_name(kind.union, mod, "_ValidateInline")
            nullable = "true" if kind.nullable else "false"
            if in_union:
                t = self.var("target")
                out.append("%sconst uint8_t* %s = nullptr;" % (pad, t))
                out.append("%sif (!context->DecodePointer(%s, %s, &%s))" % (pad, ptr, nullable, t))
                out.append("%s  return false;" % pad)
                out.append("%sif (%s && !mojo::internal::ValidateUnionPointee(%s, context, &%s))"
                           % (pad, t, t, fn))
                out.append("%s  return false;" % pad)
            else:
                out.append("%sif (!%s(%s, context, %s))" % (pad, fn, ptr, nullable))
                out.append("%s  return false;" % pad)
            return
        if isinstance(kind, m.MapKind):
            t = self.var("target")
            nullable = "true" if kind.nullable else "false"
            out.append("%sconst uint8_t* %s = nullptr;" % (pad, t))
            out.append("%sif (!context->DecodePointer(%s, %s, &%s))" % (pad, ptr, nullable, t))
            out.append("%s  return false;" % pad)
            out.append("%sif (%s) {" % (pad, t))
            out.append("%s  if (!mojo::internal::ValidateMapHeader(%s, context))" % (pad, t))
            out.append("%s    return false;" % pad)
            counts = []
            for el, slot in ((kind.key, 8), (kind.value, 16)):
                a = self.var("array")
                n = self.var("count")
                counts.append(n)
                i = self.var("i")
                out.append("%s  const uint8_t* %s = nullptr;" % (pad, a))
                out.append("%s  uint32_t %s = 0;" % (pad, n))
                out.append("%s  if (!context->DecodePointer(%s + %d, false, &%s) ||" % (pad, t, slot, a))
                out.append("%s      !context->ValidateArray(%s, %d, 0, &%s))" % (pad, a, element_bits(el), n))
                out.append("%s    return false;" % pad)
                inner = []
                self.validate(el, "%s + 8 + %s * %d" % (a, i, el.size), inner, indent + 4)
                if inner:
                    out.append("%s  for (uint32_t %s = 0; %s < %s; ++%s) {" % (pad, i, i, n, i))
                    out.extend(inner)
                    out.append("%s  }" % pad)
            out.append("%s  if (%s != %s)" % (pad, counts[0], counts[1]))
            out.append("%s    return context->Fail(mojo::internal::ValidationError::VALIDATION_ERROR_DIFFERENT_SIZED_ARRAYS_IN_MAP);" % pad)
            out.append("%s}" % pad)
            return
        if isinstance(kind, m.EnumKind):
            if not kind.enum.extensible:
                out.append("%sif (!%sIsKnown(mojo::internal::ReadWire<int32_t>(%s)))"
                           % (pad, internal_name(kind.enum, mod, "_"), ptr))
                out.append("%s  return context->Fail(mojo::internal::ValidationError::VALIDATION_ERROR_UNKNOWN_ENUM_VALUE);"
                           % pad)
            return
        nullable = "true" if kind.nullable else "false"
        if isinstance(kind, (m.StringKind, m.StructKind, m.ArrayKind)):
            t = self.var("target")
            out.append("%sconst uint8_t* %s = nullptr;" % (pad, t))
            out.append("%sif (!context->DecodePointer(%s, %s, &%s))" %
                       (pad, ptr, nullable, t))
            out.append("%s  return false;" % pad)
            out.append("%sif (%s) {" % (pad, t))
            if isinstance(kind, m.StringKind):
                n = self.var("count")
                out.append("%s  uint32_t %s = 0;" % (pad, n))
                out.append("%s  if (!context->ValidateArray(%s, 8, 0, &%s))" %
                           (pad, t, n))
                out.append("%s    return false;" % pad)
            elif isinstance(kind, m.StructKind):
                fn = internal_name(kind.struct, mod, "_Validate")
                out.append("%s  if (!%s(%s, context))" % (pad, fn, t))
                out.append("%s    return false;" % pad)
            else:
                el = kind.element
                n = self.var("count")
                i = self.var("i")
                out.append("%s  uint32_t %s = 0;" % (pad, n))
                out.append("%s  if (!context->ValidateArray(%s, %d, %d, &%s))" %
                           (pad, t, element_bits(el), kind.fixed, n))
                out.append("%s    return false;" % pad)
                inner = []
                self.validate(el, "%s + 8 + %s * %d" % (t, i, el.size), inner,
                              indent + 4)
                if inner:
                    out.append("%s  for (uint32_t %s = 0; %s < %s; ++%s) {" %
                               (pad, i, i, n, i))
                    out.extend(inner)
                    out.append("%s  }" % pad)
            out.append("%s}" % pad)
            return
        if isinstance(kind, m.HandleKind) or (
                isinstance(kind, m.InterfaceKind) and not kind.associated):
            out.append("%sif (!context->ClaimHandle(%s, %s))" %
                       (pad, ptr, nullable))
            out.append("%s  return false;" % pad)
            return
        if isinstance(kind, m.InterfaceKind):
            out.append("%sif (!context->ClaimAssociatedIndex(%s, %s))" %
                       (pad, ptr, nullable))
            out.append("%s  return false;" % pad)
            return
        raise GenError("cannot validate %r" % kind)


# --- file generation ----------------------------------------------------------


def camel(name):
    return "".join(part[:1].upper() + part[1:] for part in name.split("_"))


def guard_for(path):
    return "GEN_" + "".join(c.upper() if c.isalnum() else "_"
                            for c in path) + "_H_"


class Generator:
    def __init__(self, module):
        self.module = module
        self.emitter = Emitter(module)

    def structs(self):
        return [d for d in self.module.definitions if isinstance(d, m.Struct)]

    def unions(self):
        return [d for d in self.module.definitions if isinstance(d, m.Union)]

    def enums(self):
        result = []
        for d in self.module.definitions:
            if isinstance(d, m.Enum):
                result.append(d)
            for nested in getattr(d, "nested", []):
                if isinstance(nested, m.Enum):
                    result.append(nested)
        return result

    def interfaces(self):
        return [d for d in self.module.definitions
                if isinstance(d, m.Interface)]

    def params_structs(self):
        result = []
        for iface in self.interfaces():
            for method in iface.methods:
                for s in (method.params_struct, method.response_struct):
                    if s:
                        result.append(s)
        return result

    # ---- header

    def header(self):
        mod = self.module
        h = []
        guard = guard_for(mod.rel_path)
        h.append("// Generated from %s. Do not edit." % mod.rel_path)
        h.append("#ifndef " + guard)
        h.append("#define " + guard)
        h.append("")
        h.append("#include <cstdint>")
        h.append("#include <map>")
        h.append("#include <memory>")
        h.append("#include <optional>")
        h.append("#include <string>")
        h.append("#include <variant>")
        h.append("#include <vector>")
        h.append("")
        h.append('#include "mojo/public/cpp/bindings/lib/generated_code_support.h"')
        for imp in mod.imports:
            h.append('#include "%s.h"' % imp)
        h.append("")
        h.append("namespace %s {" % mod.cpp_namespace)
        h.append("")
        h.append("namespace internal {")
        for e in self.enums():
            h.append("bool %s_IsKnown(int32_t value);" % cpp_name(e))
        h.append("}  // namespace internal")
        h.append("")
        for s in self.structs():
            h.append("struct %s;" % s.name)
            h.append("using %sPtr = std::unique_ptr<%s>;" % (s.name, s.name))
        for u in self.unions():
            h.append("class %s;" % u.name)
            h.append("using %sPtr = std::unique_ptr<%s>;" % (u.name, u.name))
        for iface in self.interfaces():
            h.append("class %s;" % iface.name)
            h.append("class %sProxy;" % iface.name)
            h.append("using %sPtr = mojo::InterfacePtr<%s>;" %
                     (iface.name, iface.name))
            h.append("using %sRequest = mojo::InterfaceRequest<%s>;" %
                     (iface.name, iface.name))
        h.append("")
        for d in mod.definitions:
            if isinstance(d, m.Constant):
                h.append(self.constant_decl(d, ""))
        for e in self.enums():
            h.extend(self.enum_decl(e))
        for u in self.unions():
            h.extend(self.union_decl(u))
        for s in self.structs():
            h.extend(self.struct_decl(s))
        for iface in self.interfaces():
            h.extend(self.interface_decl(iface))
        h.append("namespace internal {")
        h.append("")
        for e in self.enums():
            name = cpp_name(e)
            if e.extensible:
                h.append("%s %s_FromWire(int32_t value);" % (name, name))
        for u in self.unions():
            h.append("bool %s_ValidateInline(const uint8_t* data, "
                     "mojo::internal::ValidationContext* context, bool nullable);"
                     % u.name)
            h.append("void %s_SerializeInline(%s* input, mojo::internal::Buffer* "
                     "buffer, mojo::internal::SerializationContext* context, "
                     "size_t at);" % (u.name, u.name))
            h.append("bool %s_DeserializeInline(const uint8_t* data, "
                     "mojo::internal::SerializationContext* context, %sPtr* output);"
                     % (u.name, u.name))
        for s in self.params_structs():
            h.append("struct %s;" % s.name)
        for s in self.structs() + self.params_structs():
            h.extend(self.struct_internal_decl(s))
        h.append("")
        h.append("}  // namespace internal")
        h.append("}  // namespace %s" % mod.cpp_namespace)
        h.append("")
        h.append("#endif  // " + guard)
        return "\n".join(h) + "\n"

    def constant_decl(self, c, indent):
        k = c.kind
        if isinstance(k, m.StringKind):
            return "%sinline constexpr char %s[] = %s;" % (indent, c.name,
                                                           c.value)
        return "%sinline constexpr %s %s = %s;" % (
            indent, cpp_type(k, self.module), c.name, cpp_literal(k, c.value))

    def enum_decl(self, e):
        name = cpp_name(e)
        h = ["enum class %s : int32_t {" % name]
        for v in e.values:
            h.append("  %s = %d," % (v.name, v.numeric))
        if e.values:
            numbers = [v.numeric for v in e.values]
            h.append("  kMinValue = %d," % min(numbers))
            h.append("  kMaxValue = %d," % max(numbers))
        h.append("};")
        h.append("")
        h.append("inline bool IsKnownEnumValue(%s value) {" % name)
        h.append("  return internal::%s_IsKnown(static_cast<int32_t>(value));"
                 % name)
        h.append("}")
        h.append("")
        return h

    def struct_decl(self, s):
        mod = self.module
        h = ["struct %s {" % s.name]
        for nested in s.nested:
            if isinstance(nested, m.Enum):
                h.append("  using %s = %s;" % (nested.name, cpp_name(nested)))
            elif isinstance(nested, m.Constant):
                h.append(self.constant_decl(nested, "  static "))
        fields = s.fields
        h.append("  %s();" % s.name)
        if fields:
            args = ", ".join("%s %s" % (cpp_type(f.kind, mod), f.name)
                             for f in fields)
            h.append("  %s%s(%s);" % ("explicit " if len(fields) == 1 else "",
                                      s.name, args))
        h.append("  ~%s();" % s.name)
        h.append("  %s(%s&&);" % (s.name, s.name))
        h.append("  %s& operator=(%s&&);" % (s.name, s.name))
        h.append("")
        h.append("  template <typename... Args>")
        h.append("  static %sPtr New(Args&&... args) {" % s.name)
        h.append("    return std::make_unique<%s>(std::forward<Args>(args)...);"
                 % s.name)
        h.append("  }")
        if not has_handles(m.StructKind(s)):
            h.append("  %sPtr Clone() const;" % s.name)
            h.append("  bool Equals(const %s& other) const;" % s.name)
        h.append("")
        for f in fields:
            default = ""
            if f.default is not None and not f.kind.nullable:
                if isinstance(f.kind, m.EnumKind):
                    default = "%s::%s" % (qualified(f.kind.enum, mod),
                                          f.default.split(".")[-1])
                elif isinstance(f.kind, (m.PrimitiveKind, m.StringKind)):
                    default = cpp_literal(f.kind, f.default)
            init = "{%s}" % default if default or is_cheap(f.kind) else ""
            h.append("  %s %s%s;" % (cpp_type(f.kind, mod), f.name, init))
        h.append("};")
        h.append("")
        return h

    def struct_internal_decl(self, s):
        name = s.name
        return [
            "bool %s_Validate(const uint8_t* data, "
            "mojo::internal::ValidationContext* context);" % name,
            "size_t %s_Serialize(%s* input, mojo::internal::Buffer* buffer, "
            "mojo::internal::SerializationContext* context);" %
            (name, self.struct_cpp(s)),
            "bool %s_Deserialize(const uint8_t* data, "
            "mojo::internal::SerializationContext* context, %s* output);" %
            (name, self.struct_cpp(s)),
        ]

    def struct_cpp(self, s):
        if s.is_params:
            return "internal::" + s.name
        return s.name

    def method_params(self, params, with_callback=None):
        mod = self.module
        parts = ["%s %s" % (param_type(p.kind, mod), p.name) for p in params]
        if with_callback:
            parts.append("%s callback" % with_callback)
        return ", ".join(parts)

    def callback_signature(self, method):
        mod = self.module
        return "base::OnceCallback<void(%s)>" % ", ".join(
            param_type(p.kind, mod) for p in method.response)

    def interface_decl(self, iface):
        h = []
        name = iface.name
        h.append("class %sStubDispatch;" % name)
        h.append("")
        h.append("class %s {" % name)
        h.append(" public:")
        h.append('  static constexpr char Name_[] = "%s.%s";' %
                 (self.module.namespace, name))
        h.append("  static constexpr uint32_t Version_ = %d;" % iface.version)
        h.append("  using Proxy_ = %sProxy;" % name)
        h.append("  using StubDispatch_ = %sStubDispatch;" % name)
        h.append("  static bool ValidateRequest_(const mojo::Message& message, "
                 "mojo::internal::ValidationContext* context);")
        h.append("  static bool ValidateResponse_(const mojo::Message& message, "
                 "mojo::internal::ValidationContext* context);")
        h.append("  static const char* MethodName_(uint32_t ordinal);")
        for nested in iface.nested:
            if isinstance(nested, m.Enum):
                h.append("  using %s = %s;" % (nested.name, cpp_name(nested)))
            elif isinstance(nested, m.Constant):
                h.append(self.constant_decl(nested, "  static "))
        h.append("")
        h.append("  virtual ~%s() = default;" % name)
        for method in iface.methods:
            if method.response is not None:
                h.append("  using %sCallback = %s;" %
                         (method.name, self.callback_signature(method)))
        for method in iface.methods:
            cb = "%sCallback" % method.name if method.response is not None \
                else None
            h.append("  virtual void %s(%s) = 0;" %
                     (method.name, self.method_params(method.params, cb)))
        h.append("};")
        h.append("")
        h.append("class %sProxy : public %s {" % (name, name))
        h.append(" public:")
        h.append("  explicit %sProxy(mojo::MessageReceiverWithResponder* receiver);"
                 % name)
        for method in iface.methods:
            cb = "%sCallback" % method.name if method.response is not None \
                else None
            h.append("  void %s(%s) override;" %
                     (method.name, self.method_params(method.params, cb)))
        h.append("")
        h.append(" private:")
        h.append("  mojo::MessageReceiverWithResponder* receiver_;")
        h.append("};")
        h.append("")
        h.append("class %sStubDispatch {" % name)
        h.append(" public:")
        h.append("  static bool Accept(%s* impl, mojo::Message* message);" % name)
        h.append("  static bool AcceptWithResponder(%s* impl, mojo::Message* message, "
                 "std::unique_ptr<mojo::MessageReceiverWithStatus> responder);"
                 % name)
        h.append("};")
        h.append("")
        return h

    # ---- source

    def source(self):
        mod = self.module
        c = []
        c.append("// Generated from %s. Do not edit." % mod.rel_path)
        c.append('#include "%s.h"' % mod.rel_path)
        c.append("")
        c.append("#include <utility>")
        c.append("")
        c.append('#include "base/logging.h"')
        c.append("")
        c.append("namespace %s {" % mod.cpp_namespace)
        c.append("")
        for u in self.unions():
            c.extend(self.union_methods(u))
        for s in self.structs():
            c.extend(self.struct_methods(s))
        for iface in self.interfaces():
            c.extend(self.interface_internal_structs(iface))
        c.append("namespace internal {")
        c.append("")
        for e in self.enums():
            c.extend(self.enum_impl(e))
        for u in self.unions():
            c.extend(self.union_impl(u))
        for s in self.structs() + self.params_structs():
            c.extend(self.struct_impl(s))
        c.append("}  // namespace internal")
        c.append("")
        for iface in self.interfaces():
            c.extend(self.interface_impl(iface))
        c.append("}  // namespace %s" % mod.cpp_namespace)
        return "\n".join(c) + "\n"

    def interface_internal_structs(self, iface):
        # Parameter structs live only in the source file.
        c = ["namespace internal {", ""]
        mod = self.module
        for s in self.params_structs():
            if not s.name.startswith(iface.name + "_"):
                continue
            c.append("struct %s {" % s.name)
            for f in s.fields:
                c.append("  %s %s%s;" % (cpp_type(f.kind, mod), f.name,
                                         "{}" if is_cheap(f.kind) else ""))
            c.append("};")
            c.append("")
        c.append("}  // namespace internal")
        c.append("")
        return c

    def enum_impl(self, e):
        name = cpp_name(e)
        c = ["bool %s_IsKnown(int32_t value) {" % name, "  switch (value) {"]
        for number in sorted({v.numeric for v in e.values}):
            c.append("    case %d:" % number)
        if e.values:
            c.append("      return true;")
        c.append("    default:")
        c.append("      return false;")
        c.append("  }")
        c.append("}")
        c.append("")
        if e.extensible:
            default = [v for v in e.values if "Default" in v.attributes]
            fallback = "%s::%s" % (name, default[0].name) if default else \
                "static_cast<%s>(value)" % name
            c.append("%s %s_FromWire(int32_t value) {" % (name, name))
            c.append("  return %s_IsKnown(value) ? static_cast<%s>(value) : %s;"
                     % (name, name, fallback))
            c.append("}")
            c.append("")
        return c

    def struct_methods(self, s):
        mod = self.module
        name = s.name
        fields = s.fields
        c = ["%s::%s() = default;" % (name, name)]
        if fields:
            args = ", ".join("%s %s_in" % (cpp_type(f.kind, mod), f.name)
                             for f in fields)
            inits = ", ".join("%s(std::move(%s_in))" % (f.name, f.name)
                              for f in fields)
            c.append("%s::%s(%s) : %s {}" % (name, name, args, inits))
        c.append("%s::~%s() = default;" % (name, name))
        c.append("%s::%s(%s&&) = default;" % (name, name, name))
        c.append("%s& %s::operator=(%s&&) = default;" % (name, name, name))
        if not has_handles(m.StructKind(s)):
            c.append("")
            c.append("%sPtr %s::Clone() const {" % (name, name))
            c.append("  auto clone = std::make_unique<%s>();" % name)
            for f in fields:
                c.append("  clone->%s = %s;" %
                         (f.name, self.clone_expr(f.kind, f.name)))
            c.append("  return clone;")
            c.append("}")
            c.append("")
            c.append("bool %s::Equals(const %s& other) const {" % (name, name))
            for f in fields:
                c.append("  if (!mojo::internal::ValueEquals(%s, other.%s))"
                         % (f.name, f.name))
                c.append("    return false;")
            if not fields:
                c.append("  (void)other;")
            c.append("  return true;")
            c.append("}")
        c.append("")
        return c

    def union_fields(self, u):
        return [(f, f.resolved_ordinal, i)
                for i, f in enumerate(m.ordered_fields(u.fields))]

    def union_decl(self, u):
        mod = self.module
        name = u.name
        fields = self.union_fields(u)
        h = ["class %s {" % name, " public:"]
        h.append("  enum class Tag : uint32_t {")
        for f, tag, _ in fields:
            h.append("    k%s = %d," % (camel(f.name), tag))
        h.append("  };")
        h.append("")
        h.append("  %s();" % name)
        h.append("  ~%s();" % name)
        h.append("  %s(%s&&);" % (name, name))
        h.append("  %s& operator=(%s&&);" % (name, name))
        for f, tag, i in fields:
            t = cpp_type(f.kind, mod)
            c = camel(f.name)
            h.append("")
            h.append("  static %sPtr New%s(%s value) {" % (name, c, t))
            h.append("    auto u = std::make_unique<%s>();" % name)
            h.append("    u->set_%s(std::move(value));" % f.name)
            h.append("    return u;")
            h.append("  }")
            h.append("  bool is_%s() const { return tag_ == Tag::k%s; }" % (f.name, c))
            h.append("  %s& get_%s() { return std::get<%d>(data_); }" % (t, f.name, i))
            h.append("  const %s& get_%s() const { return std::get<%d>(data_); }"
                     % (t, f.name, i))
            h.append("  void set_%s(%s value) {" % (f.name, t))
            h.append("    tag_ = Tag::k%s;" % c)
            h.append("    data_.template emplace<%d>(std::move(value));" % i)
            h.append("  }")
        h.append("")
        h.append("  Tag which() const { return tag_; }")
        if not has_handles(m.UnionKind(u)):
            h.append("  %sPtr Clone() const;" % name)
            h.append("  bool Equals(const %s& other) const;" % name)
        h.append("")
        h.append(" private:")
        h.append("  Tag tag_ = Tag::k%s;" % camel(fields[0][0].name))
        h.append("  std::variant<%s> data_;" %
                 ", ".join(cpp_type(f.kind, mod) for f, _, _ in fields))
        h.append("};")
        h.append("")
        return h

    def union_methods(self, u):
        name = u.name
        fields = self.union_fields(u)
        c = ["%s::%s() = default;" % (name, name),
             "%s::~%s() = default;" % (name, name),
             "%s::%s(%s&&) = default;" % (name, name, name),
             "%s& %s::operator=(%s&&) = default;" % (name, name, name), ""]
        if not has_handles(m.UnionKind(u)):
            c.append("%sPtr %s::Clone() const {" % (name, name))
            c.append("  auto clone = std::make_unique<%s>();" % name)
            c.append("  switch (tag_) {")
            for f, tag, i in fields:
                c.append("    case Tag::k%s:" % camel(f.name))
                c.append("      clone->set_%s(%s);" %
                         (f.name, self.clone_expr(f.kind, "get_%s()" % f.name)))
                c.append("      break;")
            c.append("  }")
            c.append("  return clone;")
            c.append("}")
            c.append("")
            c.append("bool %s::Equals(const %s& other) const {" % (name, name))
            c.append("  if (tag_ != other.tag_)")
            c.append("    return false;")
            c.append("  switch (tag_) {")
            for f, tag, i in fields:
                c.append("    case Tag::k%s:" % camel(f.name))
                c.append("      return mojo::internal::ValueEquals(get_%s(), other.get_%s());"
                         % (f.name, f.name))
            c.append("  }")
            c.append("  return false;")
            c.append("}")
            c.append("")
        return c

    def union_impl(self, u):
        em = self.emitter
        mod = self.module
        name = u.name
        fields = self.union_fields(u)
        c = []
        c.append("bool %s_ValidateInline(const uint8_t* data, "
                 "mojo::internal::ValidationContext* context, bool nullable) {"
                 % name)
        c.append("  uint32_t size = mojo::internal::ReadWire<uint32_t>(data);")
        c.append("  if (size == 0) {")
        c.append("    if (!nullable)")
        c.append("      return context->Fail(mojo::internal::ValidationError::"
                 "VALIDATION_ERROR_UNEXPECTED_NULL_POINTER);")
        c.append("    return true;")
        c.append("  }")
        c.append("  if (size != 16)")
        c.append("    return context->Fail(mojo::internal::ValidationError::"
                 "VALIDATION_ERROR_ILLEGAL_MEMORY_RANGE);")
        c.append("  if (!context->EnterNested())")
        c.append("    return false;")
        c.append("  switch (mojo::internal::ReadWire<uint32_t>(data + 4)) {")
        for f, tag, i in fields:
            c.append("    case %d: {" % tag)
            em.validate(f.kind, "data + 8", c, 6, in_union=True)
            c.append("      break;")
            c.append("    }")
        c.append("    default:")
        if "Extensible" in u.attributes:
            c.append("      break;")
        else:
            c.append("      return context->Fail(mojo::internal::ValidationError::"
                     "VALIDATION_ERROR_UNKNOWN_UNION_TAG);")
        c.append("  }")
        c.append("  context->LeaveNested();")
        c.append("  return true;")
        c.append("}")
        c.append("")
        c.append("void %s_SerializeInline(%s* input, mojo::internal::Buffer* buffer, "
                 "mojo::internal::SerializationContext* context, size_t at) {"
                 % (name, name))
        c.append("  (void)context;")
        c.append("  buffer->Write<uint32_t>(at, 16);")
        c.append("  buffer->Write<uint32_t>(at + 4, static_cast<uint32_t>(input->which()));")
        c.append("  switch (input->which()) {")
        for f, tag, i in fields:
            c.append("    case %s::Tag::k%s: {" % (name, camel(f.name)))
            if isinstance(f.kind, m.PrimitiveKind) and f.kind.is_bool:
                c.append("      buffer->SetBit(at + 8, 0, input->get_%s());" % f.name)
            else:
                em.serialize(f.kind, "input->get_%s()" % f.name, "at + 8", c, 6,
                             in_union=True)
            c.append("      break;")
            c.append("    }")
        c.append("  }")
        c.append("}")
        c.append("")
        c.append("bool %s_DeserializeInline(const uint8_t* data, "
                 "mojo::internal::SerializationContext* context, %sPtr* output) {"
                 % (name, name))
        c.append("  (void)context;")
        c.append("  if (mojo::internal::ReadWire<uint32_t>(data) == 0) {")
        c.append("    output->reset();")
        c.append("    return true;")
        c.append("  }")
        c.append("  auto result = std::make_unique<%s>();" % name)
        c.append("  switch (mojo::internal::ReadWire<uint32_t>(data + 4)) {")
        default = None
        for f, tag, i in fields:
            if "Default" in f.attributes:
                default = f
            c.append("    case %d: {" % tag)
            c.append("      %s value{};" % cpp_type(f.kind, mod))
            if isinstance(f.kind, m.PrimitiveKind) and f.kind.is_bool:
                c.append("      value = mojo::internal::ReadWireBit(data + 8, 0);")
            else:
                em.deserialize(f.kind, "data + 8", "value", c, 6, in_union=True)
            c.append("      result->set_%s(std::move(value));" % f.name)
            c.append("      break;")
            c.append("    }")
        c.append("    default:")
        if default is not None:
            c.append("      result->set_%s({});" % default.name)
        c.append("      break;")
        c.append("  }")
        c.append("  *output = std::move(result);")
        c.append("  return true;")
        c.append("}")
        c.append("")
        return c

    def clone_expr(self, kind, expr):
        if isinstance(kind, (m.UnionKind, m.MapKind)) and not is_copyable(kind):
            return "mojo::internal::CloneValue(%s)" % expr
        if isinstance(kind, m.StructKind) or (
                isinstance(kind, m.ArrayKind) and not is_copyable(kind)):
            return "mojo::internal::CloneValue(%s)" % expr
        return expr

    def struct_impl(self, s):
        mod = self.module
        em = self.emitter
        name = s.name
        cpp = self.struct_cpp(s).replace("internal::", "")
        versions = s.versions
        newest = versions[-1]
        c = []
        c.append("namespace {")
        c.append("constexpr mojo::internal::StructVersionSize k%sVersions[] = {%s};"
                 % (name, ", ".join("{%d, %d}" % v for v in versions)))
        c.append("}  // namespace")
        c.append("")
        # Validation, fields in ordinal order.
        c.append("bool %s_Validate(const uint8_t* data, "
                 "mojo::internal::ValidationContext* context) {" % name)
        c.append("  if (!context->EnterNested())")
        c.append("    return false;")
        c.append("  uint32_t version = 0;")
        c.append("  if (!context->ValidateStruct(data, k%sVersions, %d, &version))"
                 % (name, len(versions)))
        c.append("    return false;")
        if all(pf.min_version == 0 for pf in s.packed):
            c.append("  (void)version;")
        flags = {}
        for pf in s.packed:
            if pf.is_flag:
                flags[id(pf.field)] = pf
                continue
            if pf.min_version > 0:
                c.append("  if (version < %d) {" % pf.min_version)
                c.append("    context->LeaveNested();")
                c.append("    return true;")
                c.append("  }")
            body = []
            em.validate(pf.kind, "data + %d" % (8 + pf.offset), body, 2)
            if id(pf.field) in flags and body:
                flag = flags[id(pf.field)]
                c.append("  if (mojo::internal::ReadWireBit(data + %d, %d)) {"
                         % (8 + flag.offset, flag.bit))
                c.extend("  " + line for line in body)
                c.append("  }")
            else:
                c.extend(body)
        c.append("  context->LeaveNested();")
        c.append("  return true;")
        c.append("}")
        c.append("")
        # Serialisation, pre-order in ordinal order.
        c.append("size_t %s_Serialize(%s* input, mojo::internal::Buffer* buffer, "
                 "mojo::internal::SerializationContext* context) {" % (name, cpp))
        c.append("  size_t at = buffer->AllocateStruct(%d, %d);" %
                 (newest[1], newest[0]))
        c.append("  (void)context;")
        if not s.packed:
            c.append("  (void)input;")
        for pf in s.packed:
            field = "input->" + pf.field.name
            off = "at + %d" % (8 + pf.offset)
            if pf.is_flag:
                c.append("  buffer->SetBit(%s, %d, %s.has_value());" %
                         (off, pf.bit, field))
                continue
            if m.is_nullable_value(pf.field.kind):
                body = []
                em.serialize(pf.kind, "(*%s)" % field, off, body, 4)
                c.append("  if (%s) {" % field)
                c.extend(body)
                c.append("  }")
            elif pf.is_bool:
                c.append("  buffer->SetBit(%s, %d, %s);" % (off, pf.bit, field))
            else:
                em.serialize(pf.kind, field, off, c, 2)
        c.append("  return at;")
        c.append("}")
        c.append("")
        # Deserialisation, honouring the received version.
        c.append("bool %s_Deserialize(const uint8_t* data, "
                 "mojo::internal::SerializationContext* context, %s* output) {"
                 % (name, cpp))
        c.append("  uint32_t version = mojo::internal::ReadWire<uint32_t>(data + 4);")
        c.append("  (void)version;")
        c.append("  (void)context;")
        if not s.packed:
            c.append("  (void)output;")
        for pf in s.packed:
            if pf.is_flag:
                continue
            field = "output->" + pf.field.name
            ptr = "data + %d" % (8 + pf.offset)
            body = []
            if m.is_nullable_value(pf.field.kind):
                flag = flags[id(pf.field)]
                tmp = em.var("value")
                body.append("if (mojo::internal::ReadWireBit(data + %d, %d)) {"
                            % (8 + flag.offset, flag.bit))
                body.append("  %s %s{};" % (cpp_type(pf.kind, mod), tmp))
                em.deserialize(pf.kind, ptr, tmp, body, 2)
                body.append("  %s = %s;" % (field, tmp))
                body.append("}")
            elif pf.is_bool:
                body.append("%s = mojo::internal::ReadWireBit(%s, %d);" %
                            (field, ptr, pf.bit))
            else:
                em.deserialize(pf.kind, ptr, field, body, 0)
            if pf.min_version > 0:
                c.append("  if (version >= %d) {" % pf.min_version)
                c.extend("    " + line for line in body)
                c.append("  }")
            else:
                c.extend("  " + line for line in body)
        c.append("  return true;")
        c.append("}")
        c.append("")
        return c

    def serialization_warnings(self, iface, method):
        # Non-nullable handles that are invalid make the message invalid for
        # the receiver; say so where it is built.
        lines = []
        for p in method.params:
            k = p.kind
            if k.nullable:
                continue
            label = "%s.%s request" % (iface.name, method.name)
            if isinstance(k, m.InterfaceKind):
                check = "!%s.is_valid()" % p.name
                if k.legacy and k.role == "remote":
                    check = "!%s.is_bound()" % p.name
                lines.append("  if (%s)" % check)
                lines.append('    LOG(WARNING) << "invalid %s in %s";' %
                             (p.name, label))
            elif isinstance(k, m.HandleKind):
                lines.append("  if (!%s.is_valid())" % p.name)
                lines.append('    LOG(WARNING) << "invalid %s in %s";' %
                             (p.name, label))
            elif isinstance(k, m.StructKind):
                lines.append("  if (!%s)" % p.name)
                lines.append('    LOG(WARNING) << "null %s in %s";' %
                             (p.name, label))
        return lines

    def build_message(self, struct, name_const, flags, source):
        c = []
        c.append("  mojo::internal::MessageBuilder builder(%s, %s);" %
                 (name_const, flags))
        c.append("  internal::%s_Serialize(&%s, builder.buffer(), builder.context());"
                 % (struct.name, source))
        c.append("  mojo::Message message = builder.Finish();")
        return c

    def interface_impl(self, iface):
        mod = self.module
        name = iface.name
        c = []
        c.append("namespace {")
        c.append("")
        for method in iface.methods:
            c.append("constexpr uint32_t k%s_%s_Name = %d;" %
                     (name, method.name, method.resolved_ordinal))
        c.append("")
        # Response forwarders (client side) and responders (service side).
        for method in iface.methods:
            if method.response is None:
                continue
            rs = method.response_struct
            cls = "%s_%s_ForwardToCallback" % (name, method.name)
            c.append("class %s : public mojo::MessageReceiver {" % cls)
            c.append(" public:")
            c.append("  explicit %s(%s::%sCallback callback)" %
                     (cls, name, method.name))
            c.append("      : callback_(std::move(callback)) {}")
            c.append("  bool Accept(mojo::Message* message) override {")
            c.append("    internal::%s params;" % rs.name)
            c.append("    mojo::internal::SerializationContext context(message);")
            c.append("    if (!internal::%s_Deserialize(message->payload(), &context, &params))"
                     % rs.name)
            c.append("      return false;")
            c.append("    if (callback_)")
            c.append("      std::move(callback_).Run(%s);" % ", ".join(
                "std::move(params.%s)" % p.name for p in method.response))
            c.append("    return true;")
            c.append("  }")
            c.append("")
            c.append(" private:")
            c.append("  %s::%sCallback callback_;" % (name, method.name))
            c.append("};")
            c.append("")
            fn = "Make%s_%s_Responder" % (name, method.name)
            c.append("%s::%sCallback %s(uint64_t request_id, uint32_t extra_flags, "
                     "std::unique_ptr<mojo::MessageReceiverWithStatus> responder) {"
                     % (name, method.name, fn))
            c.append("  std::shared_ptr<mojo::MessageReceiverWithStatus> shared("
                     "std::move(responder));")
            args = ", ".join("%s %s" % (param_type(p.kind, mod), p.name)
                             for p in method.response)
            c.append("  return %s::%sCallback([shared, request_id, extra_flags](%s) {"
                     % (name, method.name, args))
            c.append("    internal::%s params;" % rs.name)
            for p in method.response:
                if is_copyable(p.kind) and not is_cheap(p.kind):
                    c.append("    params.%s = %s;" % (p.name, p.name))
                else:
                    c.append("    params.%s = std::move(%s);" % (p.name, p.name))
            c.append("    mojo::internal::MessageBuilder builder(k%s_%s_Name, "
                     "mojo::internal::kMessageIsResponse | extra_flags);"
                     % (name, method.name))
            c.append("    internal::%s_Serialize(&params, builder.buffer(), builder.context());"
                     % rs.name)
            c.append("    mojo::Message message = builder.Finish();")
            c.append("    message.set_request_id(request_id);")
            c.append("    shared->Accept(&message);")
            c.append("  });")
            c.append("}")
            c.append("")
        c.append("}  // namespace")
        c.append("")
        # Method names for logs.
        c.append("// static")
        c.append("const char* %s::MethodName_(uint32_t ordinal) {" % name)
        c.append("  switch (ordinal) {")
        for method in iface.methods:
            c.append("    case k%s_%s_Name:" % (name, method.name))
            c.append('      return "%s";' % method.name)
        c.append("    default:")
        c.append('      return "unknown";')
        c.append("  }")
        c.append("}")
        c.append("")
        # Validators.
        for which in ("Request", "Response"):
            c.append("// static")
            c.append("bool %s::Validate%s_(const mojo::Message& message, "
                     "mojo::internal::ValidationContext* context) {" %
                     (name, which))
            c.append("  switch (message.name()) {")
            for method in iface.methods:
                if which == "Response" and method.response is None:
                    continue
                s = method.params_struct if which == "Request" \
                    else method.response_struct
                c.append("    case k%s_%s_Name:" % (name, method.name))
                c.append("      if (!mojo::internal::ValidateMessageFlags(message.flags(), %s, %s, context))"
                         % ("true" if which == "Response" else "false",
                            "true" if method.response is not None else "false"))
                c.append("        return false;")
                c.append("      return internal::%s_Validate(message.payload(), context);"
                         % s.name)
            c.append("    default:")
            c.append("      return context->Fail(mojo::internal::ValidationError::"
                     "VALIDATION_ERROR_MESSAGE_HEADER_UNKNOWN_METHOD);")
            c.append("  }")
            c.append("}")
            c.append("")
        # Proxy.
        c.append("%sProxy::%sProxy(mojo::MessageReceiverWithResponder* receiver)"
                 % (name, name))
        c.append("    : receiver_(receiver) {}")
        c.append("")
        for method in iface.methods:
            cb = "%sCallback" % method.name if method.response is not None \
                else None
            c.append("void %sProxy::%s(%s) {" %
                     (name, method.name, self.method_params(method.params, cb)))
            c.extend(self.serialization_warnings(iface, method))
            s = method.params_struct
            c.append("  internal::%s params;" % s.name)
            for p in method.params:
                if is_copyable(p.kind) and not is_cheap(p.kind):
                    c.append("  params.%s = %s;" % (p.name, p.name))
                else:
                    c.append("  params.%s = std::move(%s);" % (p.name, p.name))
            flags = "mojo::internal::kMessageExpectsResponse" \
                if method.response is not None else "0"
            c.extend(self.build_message(
                s, "k%s_%s_Name" % (name, method.name), flags, "params"))
            if method.response is not None:
                c.append("  receiver_->AcceptWithResponder(&message, "
                         "std::make_unique<%s_%s_ForwardToCallback>(std::move(callback)));"
                         % (name, method.name))
            else:
                c.append("  receiver_->Accept(&message);")
            c.append("}")
            c.append("")
        # Stub dispatch.
        for with_responder in (False, True):
            if with_responder:
                c.append("// static")
                c.append("bool %sStubDispatch::AcceptWithResponder(%s* impl, "
                         "mojo::Message* message, "
                         "std::unique_ptr<mojo::MessageReceiverWithStatus> responder) {"
                         % (name, name))
            else:
                c.append("// static")
                c.append("bool %sStubDispatch::Accept(%s* impl, mojo::Message* message) {"
                         % (name, name))
            c.append("  mojo::internal::SerializationContext context(message);")
            c.append("  switch (message->name()) {")
            for method in iface.methods:
                if (method.response is not None) != with_responder:
                    continue
                s = method.params_struct
                c.append("    case k%s_%s_Name: {" % (name, method.name))
                c.append("      internal::%s params;" % s.name)
                c.append("      if (!internal::%s_Deserialize(message->payload(), &context, &params))"
                         % s.name)
                c.append("        return false;")
                args = ["std::move(params.%s)" % p.name for p in method.params]
                if with_responder:
                    args.append("Make%s_%s_Responder(message->request_id(), "
                                "message->flags() & mojo::internal::kMessageIsSync, "
                                "std::move(responder))" % (name, method.name))
                c.append("      impl->%s(%s);" % (method.name, ", ".join(args)))
                c.append("      return true;")
                c.append("    }")
            c.append("    default:")
            c.append("      break;")
            c.append("  }")
            c.append("  (void)impl;")
            if with_responder:
                c.append("  (void)responder;")
            c.append("  return false;")
            c.append("}")
            c.append("")
        return c


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--root", required=True)
    parser.add_argument("-I", dest="include", action="append", default=[])
    parser.add_argument("--out", required=True)
    parser.add_argument("files", nargs="+")
    args = parser.parse_args(argv)
    resolver = Resolver([args.root] + args.include)
    try:
        for rel in args.files:
            module = resolver.load(rel)
            gen = Generator(module)
            header = gen.header()
            source = gen.source()
            out_base = os.path.join(args.out, rel)
            os.makedirs(os.path.dirname(out_base), exist_ok=True)
            for suffix, text in ((".h", header), (".cc", source)):
                path = out_base + suffix
                old = None
                if os.path.exists(path):
                    with open(path, encoding="utf-8") as f:
                        old = f.read()
                if old != text:
                    with open(path, "w", encoding="utf-8") as f:
                        f.write(text)
    except (GenError, mojom_parser.ParseError) as e:
        sys.stderr.write("mojom_gen: %s\n" % e)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
