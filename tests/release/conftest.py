import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "e2e"))
pytest_plugins = ["launcher_harness", "game_server"]
