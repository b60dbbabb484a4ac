"""Object model of parsed .mojom files: definitions, resolved kinds and the
wire packing of structs and method parameter lists."""

PRIMITIVES = {
    # name: (size, C++ type)
    "bool": (1, "bool"),
    "int8": (1, "int8_t"),
    "uint8": (1, "uint8_t"),
    "int16": (2, "int16_t"),
    "uint16": (2, "uint16_t"),
    "int32": (4, "int32_t"),
    "uint32": (4, "uint32_t"),
    "int64": (8, "int64_t"),
    "uint64": (8, "uint64_t"),
    "float": (4, "float"),
    "double": (8, "double"),
}

HANDLE_TYPES = {
    None: "mojo::ScopedHandle",
    "message_pipe": "mojo::ScopedMessagePipeHandle",
    "shared_buffer": "mojo::ScopedSharedBufferHandle",
    "platform": "mojo::PlatformHandle",
}


class TypeSpec:
    def __init__(self, name, args):
        self.name = name
        self.args = args
        self.nullable = False


class Module:
    def __init__(self, path):
        self.path = path
        self.namespace = ""
        self.attributes = {}
        self.imports = []
        self.definitions = []
        self.imported_modules = []

    @property
    def cpp_namespace(self):
        return self.namespace.replace(".", "::")


class Field:
    def __init__(self, name, spec, ordinal, attributes, default):
        self.name = name
        self.spec = spec
        self.ordinal = ordinal
        self.attributes = attributes or {}
        self.default = default
        self.kind = None

    @property
    def min_version(self):
        return int(self.attributes.get("MinVersion", 0))


class Struct:
    def __init__(self, name, attributes):
        self.name = name
        self.attributes = attributes or {}
        self.fields = []
        self.nested = []
        self.module = None
        self.packed = None
        self.versions = None
        # Method parameter structs are internal to their interface.
        self.is_params = False
        self.method_label = None


class Union:
    def __init__(self, name, attributes):
        self.name = name
        self.attributes = attributes or {}
        self.fields = []
        self.module = None


class EnumValue:
    def __init__(self, name, value, attributes):
        self.name = name
        self.value = value
        self.attributes = attributes or {}
        self.numeric = None


class Enum:
    def __init__(self, name, attributes):
        self.name = name
        self.attributes = attributes or {}
        self.values = []
        self.module = None
        self.parent = None

    @property
    def extensible(self):
        return "Extensible" in self.attributes


class Constant:
    def __init__(self, name, spec, value):
        self.name = name
        self.spec = spec
        self.value = value
        self.kind = None


class Method:
    def __init__(self, name, ordinal, params, response, attributes):
        self.name = name
        self.ordinal = ordinal
        self.params = params
        self.response = response
        self.attributes = attributes or {}
        self.params_struct = None
        self.response_struct = None

    @property
    def min_version(self):
        return int(self.attributes.get("MinVersion", 0))


class Interface:
    def __init__(self, name, attributes):
        self.name = name
        self.attributes = attributes or {}
        self.methods = []
        self.nested = []
        self.module = None
        self.version = 0


# --- resolved kinds ---------------------------------------------------------


class Kind:
    nullable = False
    # Packed size and alignment in a struct.
    size = 0
    align = 0
    is_pointer = False
    is_handle = False

    def with_nullable(self, nullable):
        import copy
        kind = copy.copy(self)
        kind.nullable = nullable
        return kind


class PrimitiveKind(Kind):
    def __init__(self, name):
        self.name = name
        self.size, self.cpp = PRIMITIVES[name]
        self.align = self.size

    @property
    def is_bool(self):
        return self.name == "bool"


class StringKind(Kind):
    size = 8
    align = 8
    is_pointer = True


class ArrayKind(Kind):
    size = 8
    align = 8
    is_pointer = True

    def __init__(self, element, fixed):
        self.element = element
        self.fixed = fixed


class MapKind(Kind):
    size = 8
    align = 8
    is_pointer = True

    def __init__(self, key, value):
        self.key = key
        self.value = value


class StructKind(Kind):
    size = 8
    align = 8
    is_pointer = True

    def __init__(self, struct):
        self.struct = struct


class UnionKind(Kind):
    size = 16
    align = 8

    def __init__(self, union):
        self.union = union


class EnumKind(Kind):
    size = 4
    align = 4

    def __init__(self, enum):
        self.enum = enum


class HandleKind(Kind):
    size = 4
    align = 4
    is_handle = True

    def __init__(self, subtype):
        self.subtype = subtype


class InterfaceKind(Kind):
    """pending_remote / pending_receiver and their associated and legacy
    spellings."""
    is_handle = True

    def __init__(self, interface, role, associated, legacy):
        self.interface = interface
        self.role = role  # "remote" or "receiver"
        self.associated = associated
        self.legacy = legacy
        self.size = 8 if role == "remote" else 4
        self.align = 4


# --- packing -----------------------------------------------------------------


class PackedField:
    def __init__(self, field, kind, is_flag=False):
        self.field = field
        self.kind = kind
        self.is_flag = is_flag
        self.offset = 0
        self.bit = 0
        if is_flag:
            self.size, self.align, self.is_bool = 1, 1, True
        else:
            self.size, self.align = kind.size, kind.align
            self.is_bool = isinstance(kind, PrimitiveKind) and kind.is_bool

    @property
    def min_version(self):
        return self.field.min_version


def is_nullable_value(kind):
    return kind.nullable and isinstance(kind, (PrimitiveKind, EnumKind))


def _candidate(new, last):
    if new.is_bool and last.is_bool and last.bit < 7:
        return last.offset, last.bit + 1
    end = last.offset + last.size
    return (end + new.align - 1) // new.align * new.align, 0


def ordered_fields(fields):
    """Assigns implicit ordinals and returns the fields in ordinal order."""
    ordinal = -1
    for field in fields:
        ordinal = field.ordinal if field.ordinal is not None else ordinal + 1
        field.resolved_ordinal = ordinal
    return sorted(fields, key=lambda f: f.resolved_ordinal)


def pack(fields):
    """Lays the fields out as the bindings generator does: ordinal order,
    each into the first hole that fits. Offsets exclude the 8-byte header."""
    packed = []
    for field in ordered_fields(fields):
        if is_nullable_value(field.kind):
            packed.append(PackedField(field, field.kind, is_flag=True))
            packed.append(PackedField(field, field.kind.with_nullable(False)))
        else:
            packed.append(PackedField(field, field.kind))
    placed = []
    for pf in packed:
        if not placed:
            placed.append(pf)
            continue
        for i, last in enumerate(placed):
            offset, bit = _candidate(pf, last)
            if i == len(placed) - 1 or offset + pf.size <= placed[i + 1].offset:
                pf.offset, pf.bit = offset, bit
                placed.insert(i + 1, pf)
                break
    return packed


def version_sizes(packed):
    """[(version, num_bytes)] for every version the fields introduce."""
    versions = sorted({0} | {pf.min_version for pf in packed})
    result = []
    for version in versions:
        end = 0
        for pf in packed:
            if pf.min_version <= version:
                end = max(end, pf.offset + pf.size)
        result.append((version, 8 + (end + 7) // 8 * 8))
    return result
