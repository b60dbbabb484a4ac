"""Parser for the .mojom interface definition language.

Reads modules, imports, structs, unions, enums, constants and interfaces
into the small object model of mojom_model.
"""

import os
import re

import mojom_model as m

_TOKEN_RE = re.compile(r"""
    (?P<ws>\s+)
  | (?P<line_comment>//[^\n]*)
  | (?P<block_comment>/\*.*?\*/)
  | (?P<string>"(?:[^"\\]|\\.)*")
  | (?P<number>[-+]?(?:0[xX][0-9a-fA-F]+|\d+(?:\.\d+)?(?:[eE][-+]?\d+)?))
  | (?P<name>[A-Za-z_][A-Za-z0-9_]*(?:\.[A-Za-z_][A-Za-z0-9_]*)*)
  | (?P<arrow>=>)
  | (?P<punct>[{}()\[\]<>;,=@?&])
""", re.VERBOSE | re.DOTALL)


class ParseError(Exception):
    pass


class _Token:
    def __init__(self, kind, text, line):
        self.kind = kind
        self.text = text
        self.line = line


def _tokenize(text, path):
    tokens = []
    pos = 0
    line = 1
    while pos < len(text):
        match = _TOKEN_RE.match(text, pos)
        if not match:
            raise ParseError("%s:%d: unexpected character %r" %
                             (path, line, text[pos]))
        kind = match.lastgroup
        value = match.group(kind)
        if kind not in ("ws", "line_comment", "block_comment"):
            tokens.append(_Token(kind, value, line))
        line += value.count("\n")
        pos = match.end()
    tokens.append(_Token("eof", "", line))
    return tokens


class _Parser:
    def __init__(self, text, path):
        self.path = path
        self.tokens = _tokenize(text, path)
        self.pos = 0

    def peek(self, offset=0):
        return self.tokens[self.pos + offset]

    def error(self, message):
        raise ParseError("%s:%d: %s" % (self.path, self.peek().line, message))

    def next(self):
        token = self.tokens[self.pos]
        self.pos += 1
        return token

    def accept(self, text):
        if self.peek().text == text and self.peek().kind != "string":
            self.pos += 1
            return True
        return False

    def expect(self, text):
        if not self.accept(text):
            self.error("expected %r, found %r" % (text, self.peek().text))

    def expect_name(self):
        token = self.next()
        if token.kind != "name":
            self.pos -= 1
            self.error("expected a name, found %r" % token.text)
        return token.text

    def expect_int(self):
        token = self.next()
        if token.kind != "number":
            self.pos -= 1
            self.error("expected a number, found %r" % token.text)
        return int(token.text, 0)

    # attributes: [Name, Name=value, ...]
    def attributes(self):
        attrs = {}
        if not self.accept("["):
            return attrs
        while not self.accept("]"):
            key = self.expect_name()
            value = True
            if self.accept("="):
                token = self.next()
                if token.kind == "number":
                    value = int(token.text, 0)
                elif token.kind == "string":
                    value = token.text[1:-1]
                else:
                    value = token.text
            attrs[key] = value
            self.accept(",")
        return attrs

    def type_spec(self):
        name = self.expect_name()
        if name == "associated":
            # Older spelling: "associated Foo" and "associated Foo&".
            inner = m.TypeSpec(self.expect_name(), [])
            kind = "pending_associated_remote"
            if self.accept("&"):
                kind = "pending_associated_receiver"
            spec = m.TypeSpec(kind, [inner])
            if self.accept("?"):
                spec.nullable = True
            return spec
        if name in ("array", "map", "handle", "pending_remote",
                    "pending_receiver", "pending_associated_remote",
                    "pending_associated_receiver"):
            args = []
            if self.accept("<"):
                while True:
                    if name == "array" and len(args) == 1:
                        args.append(self.expect_int())
                    elif name == "handle":
                        args.append(self.expect_name())
                    else:
                        args.append(self.type_spec())
                    if self.accept(">"):
                        break
                    self.expect(",")
            elif name != "handle":
                self.error("%s needs type arguments" % name)
            spec = m.TypeSpec(name, args)
        else:
            spec = m.TypeSpec(name, [])
            if self.accept("&"):
                spec = m.TypeSpec("legacy_request", [spec])
        if self.accept("?"):
            spec.nullable = True
        return spec

    def constant_value(self):
        token = self.next()
        if token.kind in ("number", "string", "name"):
            return token.text
        self.pos -= 1
        self.error("expected a value")

    def parse_file(self):
        module = m.Module(self.path)
        attrs = self.attributes()
        if self.accept("module"):
            module.namespace = self.expect_name()
            module.attributes = attrs
            self.expect(";")
            attrs = None
        while self.peek().kind != "eof":
            if attrs is None:
                attrs = self.attributes()
            if self.accept("import"):
                token = self.next()
                if token.kind != "string":
                    self.error("expected an import path")
                module.imports.append(token.text[1:-1])
                self.expect(";")
            else:
                module.definitions.append(self.definition(attrs, None))
            attrs = None
        return module

    def definition(self, attrs, parent):
        keyword = self.expect_name()
        if keyword == "struct":
            return self.struct(attrs, parent)
        if keyword == "union":
            return self.union(attrs)
        if keyword == "enum":
            return self.enum(attrs)
        if keyword == "interface":
            return self.interface(attrs)
        if keyword == "const":
            return self.const()
        self.pos -= 1
        self.error("unexpected %r" % keyword)

    def const(self):
        spec = self.type_spec()
        name = self.expect_name()
        self.expect("=")
        value = self.constant_value()
        self.expect(";")
        return m.Constant(name, spec, value)

    def enum(self, attrs):
        enum = m.Enum(self.expect_name(), attrs)
        self.expect("{")
        while not self.accept("}"):
            value_attrs = self.attributes()
            name = self.expect_name()
            value = None
            if self.accept("="):
                value = self.constant_value()
            enum.values.append(m.EnumValue(name, value, value_attrs))
            if not self.accept(","):
                self.expect("}")
                break
        self.expect(";")
        return enum

    def fields(self, container, allow_nested):
        while not self.accept("}"):
            attrs = self.attributes()
            if allow_nested and self.peek().text in ("enum", "const"):
                container.nested.append(self.definition(attrs, container))
                continue
            spec = self.type_spec()
            name = self.expect_name()
            ordinal = None
            if self.accept("@"):
                ordinal = self.expect_int()
            default = None
            if self.accept("="):
                default = self.constant_value()
            self.expect(";")
            container.fields.append(
                m.Field(name, spec, ordinal, attrs, default))
        self.expect(";")

    def struct(self, attrs, parent):
        struct = m.Struct(self.expect_name(), attrs)
        self.expect("{")
        self.fields(struct, True)
        return struct

    def union(self, attrs):
        union = m.Union(self.expect_name(), attrs)
        self.expect("{")
        self.fields(union, False)
        return union

    def parameter_list(self):
        params = []
        self.expect("(")
        while not self.accept(")"):
            attrs = self.attributes()
            spec = self.type_spec()
            name = self.expect_name()
            ordinal = None
            if self.accept("@"):
                ordinal = self.expect_int()
            params.append(m.Field(name, spec, ordinal, attrs, None))
            if not self.accept(","):
                self.expect(")")
                break
        return params

    def interface(self, attrs):
        interface = m.Interface(self.expect_name(), attrs)
        self.expect("{")
        while not self.accept("}"):
            method_attrs = self.attributes()
            if self.peek().text in ("enum", "const"):
                interface.nested.append(self.definition(method_attrs, interface))
                continue
            name = self.expect_name()
            ordinal = None
            if self.accept("@"):
                ordinal = self.expect_int()
            params = self.parameter_list()
            response = None
            if self.accept("=>"):
                response = self.parameter_list()
            self.expect(";")
            interface.methods.append(
                m.Method(name, ordinal, params, response, method_attrs))
        self.expect(";")
        return interface


def parse_file(path, display_path=None):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    return _Parser(text, display_path or path).parse_file()


def find_import(import_path, search_dirs):
    for directory in search_dirs:
        candidate = os.path.join(directory, import_path)
        if os.path.exists(candidate):
            return candidate
    raise ParseError("import %r not found in %s" % (import_path, search_dirs))
