"""The vek front end for Python: the embedding interface of <vek/vek.hpp>.

Sources are bytes, or str (encoded in UTF-8); offsets count bytes. Every
failure raises vek.Error. What is read of a Document (a list, an item, an
iterator) raises vek.Error once the document has been edited since.
"""
import enum
from typing import NamedTuple

from . import _vek
from ._vek import (Diagnostic, Diagnostics, Document, Expression, Expressions, Spans, Token,
                   Tokens, classify, diagnostics, tokenize, tokenize_file, tokens)

__version__ = _vek.__version__


class Status(enum.IntEnum):
    """Why a call failed: vek_status of <vek/vek.h>."""
    OK = _vek.VEK_OK
    IO = _vek.VEK_ERR_IO
    TYPE_NAME = _vek.VEK_ERR_TYPE_NAME
    UNTYPED = _vek.VEK_ERR_UNTYPED
    NOMEM = _vek.VEK_ERR_NOMEM
    ARGUMENT = _vek.VEK_ERR_ARGUMENT


class TokenKind(enum.IntEnum):
    """A token's kind: vek_token_kind of <vek/vek.h>."""
    OPEN = _vek.VEK_TOKEN_OPEN
    CLOSE = _vek.VEK_TOKEN_CLOSE
    NAME = _vek.VEK_TOKEN_NAME
    STRING = _vek.VEK_TOKEN_STRING
    CHARACTER = _vek.VEK_TOKEN_CHARACTER
    ARRAY = _vek.VEK_TOKEN_ARRAY
    LITERAL = _vek.VEK_TOKEN_LITERAL


class Severity(enum.IntEnum):
    """A diagnostic's severity, numbered as the Language Server Protocol numbers them."""
    ERROR = _vek.VEK_SEVERITY_ERROR
    WARNING = _vek.VEK_SEVERITY_WARNING
    INFORMATION = _vek.VEK_SEVERITY_INFORMATION
    HINT = _vek.VEK_SEVERITY_HINT


class Span(NamedTuple):
    """Where an item stands: byte offsets of its first byte and one past its
    last, and the 1-based lines and columns (in bytes) of its first and last
    byte."""
    begin: int
    end: int
    line: int
    column: int
    end_line: int
    end_column: int


class Change(NamedTuple):
    """Items [first, first + removed) of a list before an edit became
    [first, first + added) after it; the others are unchanged."""
    first: int
    removed: int
    added: int


class DocumentChange(NamedTuple):
    """What an edit changed in each of a document's lists."""
    expressions: Change
    tokens: Change
    diagnostics: Change


class Definition(NamedTuple):
    """A classified definition, name:type: the name as the token wrote it and
    the declared type ("i32", "i64", "u32", "u64", "char" or "float")."""
    name: bytes
    type: str


class Error(Exception):
    """A failure: its status, the message the vek tools print for it (bytes
    that are not UTF-8 kept as lone surrogates), and for a token the byte
    offset of the piece the message quotes."""

    def __init__(self, status, message, offset=0):
        super().__init__(status, message, offset)
        self.status = Status(status)
        self.message = message
        self.offset = offset

    def __str__(self):
        return self.message


_vek._bind(Span, Change, DocumentChange, Definition, Error, Status, TokenKind, Severity)

for _class in (Diagnostic, Diagnostics, Document, Expression, Expressions, Spans, Token, Tokens):
    _class.__module__ = __name__
del _class

__all__ = [
    "Change", "Definition", "Diagnostic", "Diagnostics", "Document", "DocumentChange", "Error",
    "Expression", "Expressions", "Severity", "Span", "Spans", "Status", "Token", "TokenKind",
    "Tokens", "classify", "diagnostics", "tokenize", "tokenize_file", "tokens",
]
