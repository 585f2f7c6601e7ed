"""Reads what the tests check in a Windows executable (PE32+): the DLLs named in its import table,
which Windows loads before the program starts, and its resources."""
import pathlib
import struct

IMPORT_DIRECTORY, RESOURCE_DIRECTORY = 1, 2
RT_MANIFEST = 24


class PeFile:
    def __init__(self, path: pathlib.Path):
        self.data = path.read_bytes()
        pe = struct.unpack_from("<I", self.data, 0x3C)[0]
        assert self.data[pe:pe + 4] == b"PE\0\0", "not a PE file"
        sections, optional_size = struct.unpack_from("<H12xH", self.data, pe + 6)
        optional = pe + 24
        assert struct.unpack_from("<H", self.data, optional)[0] == 0x20B, "not PE32+"
        count = struct.unpack_from("<I", self.data, optional + 108)[0]
        self.directories = [struct.unpack_from("<II", self.data, optional + 112 + 8 * i)
                            for i in range(count)]
        self.sections = []  # (virtual address, virtual size, file offset)
        for i in range(sections):
            header = optional + optional_size + 40 * i
            size, address, _, offset = struct.unpack_from("<IIII", self.data, header + 8)
            self.sections.append((address, size, offset))

    def offset(self, rva: int) -> int:
        for address, size, offset in self.sections:
            if address <= rva < address + size:
                return rva - address + offset
        raise ValueError(f"RVA {rva:#x} is in no section")

    def text_at(self, rva: int) -> str:
        start = self.offset(rva)
        return self.data[start:self.data.index(b"\0", start)].decode("ascii")

    def imported_dlls(self) -> list:
        """The DLL names of the import table, in order (delay-loaded DLLs are not among them)."""
        rva, _ = self.directories[IMPORT_DIRECTORY]
        names = []
        entry = self.offset(rva)
        while True:
            *_, name, first_thunk = struct.unpack_from("<IIIII", self.data, entry)
            if name == 0 and first_thunk == 0:
                return names
            names.append(self.text_at(name))
            entry += 20

    def resource(self, kind: int, ident: int) -> bytes | None:
        """The data of the first language of resource (kind, ident), or None."""
        root_rva, _ = self.directories[RESOURCE_DIRECTORY]
        if root_rva == 0:
            return None
        root = self.offset(root_rva)
        place = root
        for wanted in (kind, ident, None):  # type, name, language (any)
            named, ids = struct.unpack_from("<12xHH", self.data, place)
            entries = [struct.unpack_from("<II", self.data, place + 16 + 8 * i)
                       for i in range(named + ids)]
            found = [target for name, target in entries if wanted is None or name == wanted]
            if not found:
                return None
            target = found[0]
            place = root + (target & 0x7FFFFFFF)
            if not target & 0x80000000:
                break
        data_rva, size = struct.unpack_from("<II", self.data, place)
        start = self.offset(data_rva)
        return self.data[start:start + size]
