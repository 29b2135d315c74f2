# Sourced by the scripts: a compiler cache outside the clone, shared by every
# clone of the project, so a fresh checkout rebuilds the framework from cache.
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/kesso-ccache}"
export CCACHE_BASEDIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
KESSO_ROOT="$CCACHE_BASEDIR"
KESSO_JOBS="${KESSO_JOBS:-$(nproc)}"
