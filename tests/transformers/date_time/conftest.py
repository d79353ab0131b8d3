import pathlib
import sys

# The literal pandas renderings of the date parts, shared by the date tests.
sys.path.insert(0, str(pathlib.Path(__file__).parent))
