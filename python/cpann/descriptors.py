"""The text form of a residue's name in cpann's files: c<chain>r<number>i<insertion code>R<name>,
with the chain and the insertion code left out when empty (for example c<A>r<52>i<A>R<GLY>)."""
import re


DESCRIPTOR_VALUE = re.compile(r"[^\s<>]+")


def descriptor_value(value):
    if not DESCRIPTOR_VALUE.fullmatch(value):
        raise ValueError("the name '%s' holds a character that a descriptor cannot carry" % value)
    return value


def author_descriptor(chain, number, insertion_code, name):
    """c<chain>r<number>i<insertion code>R<name>, leaving out an empty chain or insertion code."""
    return (("c<%s>" % descriptor_value(chain) if chain else "") + "r<%d>" % number
            + ("i<%s>" % descriptor_value(insertion_code) if insertion_code else "")
            + "R<%s>" % descriptor_value(name))


DESCRIPTOR_FIELD = re.compile(r"([a-zA-Z])<([^<>\s]+)>")
RESIDUE_MARKERS = {"c", "r", "i", "R"}


def residue_key(chain_name, number, insertion_code, residue_name):
    return (chain_name, number, insertion_code, residue_name)


def parse_descriptor(text):
    """The residue key (chain, number, insertion code, name) of a descriptor text such as
    c<A>r<52>i<A>R<GLY>, or None when it is not a residue's descriptor."""
    fields = {}
    position = 0
    for match in DESCRIPTOR_FIELD.finditer(text):
        if match.start() != position or match.group(1) not in RESIDUE_MARKERS:
            return None
        if fields.setdefault(match.group(1), match.group(2)) != match.group(2):
            return None
        position = match.end()
    if position != len(text) or "r" not in fields or "R" not in fields:
        return None
    if not re.fullmatch(r"-?(0|[1-9][0-9]*)", fields["r"]):
        return None
    return residue_key(fields.get("c", ""), int(fields["r"]), fields.get("i", ""), fields["R"])
