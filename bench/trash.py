"""Files of earlier benchmark runs, moved aside before a timed run and deleted after the timing.

ext4 without a journal does not reuse an inode within a minute of its deletion (six while its
table block is unwritten): each new file's inode is searched for past all of them, so a timed run
that follows the deletion of thousands of files pays for them at every create."""
import pathlib
import shutil
import tempfile


class Trash:
    def __init__(self, folder):
        self.folder = folder

    def set_aside(self, path):
        """Moves a folder or file, when there, out of the way."""
        if path.exists():
            self.folder.mkdir(parents=True, exist_ok=True)
            path.rename(pathlib.Path(tempfile.mkdtemp(dir=self.folder)) / path.name)

    def empty(self):
        shutil.rmtree(self.folder, ignore_errors=True)
