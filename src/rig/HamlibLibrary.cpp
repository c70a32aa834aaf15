#include "rig/HamlibLibrary.h"

#include <hamlib/rig.h>
#include <hamlib/rotator.h>

namespace quendra::rig {

namespace {

// The functions of Hamlib the program calls. A function added to the program's calls needs
// its line here and its definition below; the linker names any that is missing.
#define QUENDRA_HAMLIB_FUNCTIONS(X)                                                                \
    X(rig_set_debug)                                                                               \
    X(rig_load_all_backends)                                                                       \
    X(rig_list_foreach)                                                                            \
    X(rig_init)                                                                                    \
    X(rig_token_lookup)                                                                            \
    X(rig_set_conf)                                                                                \
    X(rig_open)                                                                                    \
    X(rig_close)                                                                                   \
    X(rig_cleanup)                                                                                 \
    X(rig_get_freq)                                                                                \
    X(rig_set_freq)                                                                                \
    X(rig_get_mode)                                                                                \
    X(rig_set_mode)                                                                                \
    X(rig_strrmode)                                                                                \
    X(rig_parse_mode)                                                                              \
    X(rot_load_all_backends)                                                                       \
    X(rot_list_foreach)                                                                            \
    X(rot_init)                                                                                    \
    X(rot_token_lookup)                                                                            \
    X(rot_set_conf)                                                                                \
    X(rot_open)                                                                                    \
    X(rot_close)                                                                                   \
    X(rot_cleanup)                                                                                 \
    X(rot_get_position)                                                                            \
    X(rot_set_position)                                                                            \
    X(rot_stop)

struct THamlibApi
{
#define QUENDRA_HAMLIB_SLOT(name) decltype(&::name) name = nullptr;
    QUENDRA_HAMLIB_FUNCTIONS(QUENDRA_HAMLIB_SLOT)
#undef QUENDRA_HAMLIB_SLOT
};

THamlibApi Functions; // filled once while the library loads, read only afterwards

const THamlibApi& Api()
{
    HamlibLibrary().Require();
    return Functions;
}

} // namespace

TLoadedLibrary& HamlibLibrary()
{
    static TLoadedLibrary library(QStringLiteral("Hamlib"), QStringLiteral("libhamlib.so.4"),
                                  [](TLoadedLibrary& Library) {
#define QUENDRA_HAMLIB_RESOLVE(name) Library.Resolve(Functions.name, #name);
                                      QUENDRA_HAMLIB_FUNCTIONS(QUENDRA_HAMLIB_RESOLVE)
#undef QUENDRA_HAMLIB_RESOLVE
                                  });
    return library;
}

} // namespace quendra::rig

using quendra::rig::Api;

extern "C" {

void rig_set_debug(enum rig_debug_level_e level)
{
    Api().rig_set_debug(level);
}

int rig_load_all_backends(void)
{
    return Api().rig_load_all_backends();
}

int rig_list_foreach(int (*each)(const struct rig_caps*, rig_ptr_t), rig_ptr_t data)
{
    return Api().rig_list_foreach(each, data);
}

RIG* rig_init(rig_model_t model)
{
    return Api().rig_init(model);
}

token_t rig_token_lookup(RIG* rig, const char* name)
{
    return Api().rig_token_lookup(rig, name);
}

int rig_set_conf(RIG* rig, token_t token, const char* value)
{
    return Api().rig_set_conf(rig, token, value);
}

int rig_open(RIG* rig)
{
    return Api().rig_open(rig);
}

int rig_close(RIG* rig)
{
    return Api().rig_close(rig);
}

int rig_cleanup(RIG* rig)
{
    return Api().rig_cleanup(rig);
}

int rig_get_freq(RIG* rig, vfo_t vfo, freq_t* freq)
{
    return Api().rig_get_freq(rig, vfo, freq);
}

int rig_set_freq(RIG* rig, vfo_t vfo, freq_t freq)
{
    return Api().rig_set_freq(rig, vfo, freq);
}

int rig_get_mode(RIG* rig, vfo_t vfo, rmode_t* mode, pbwidth_t* width)
{
    return Api().rig_get_mode(rig, vfo, mode, width);
}

int rig_set_mode(RIG* rig, vfo_t vfo, rmode_t mode, pbwidth_t width)
{
    return Api().rig_set_mode(rig, vfo, mode, width);
}

const char* rig_strrmode(rmode_t mode)
{
    return Api().rig_strrmode(mode);
}

rmode_t rig_parse_mode(const char* text)
{
    return Api().rig_parse_mode(text);
}

int rot_load_all_backends(void)
{
    return Api().rot_load_all_backends();
}

int rot_list_foreach(int (*each)(const struct rot_caps*, rig_ptr_t), rig_ptr_t data)
{
    return Api().rot_list_foreach(each, data);
}

ROT* rot_init(rot_model_t model)
{
    return Api().rot_init(model);
}

token_t rot_token_lookup(ROT* rot, const char* name)
{
    return Api().rot_token_lookup(rot, name);
}

int rot_set_conf(ROT* rot, token_t token, const char* value)
{
    return Api().rot_set_conf(rot, token, value);
}

int rot_open(ROT* rot)
{
    return Api().rot_open(rot);
}

int rot_close(ROT* rot)
{
    return Api().rot_close(rot);
}

int rot_cleanup(ROT* rot)
{
    return Api().rot_cleanup(rot);
}

int rot_get_position(ROT* rot, azimuth_t* azimuth, elevation_t* elevation)
{
    return Api().rot_get_position(rot, azimuth, elevation);
}

int rot_set_position(ROT* rot, azimuth_t azimuth, elevation_t elevation)
{
    return Api().rot_set_position(rot, azimuth, elevation);
}

int rot_stop(ROT* rot)
{
    return Api().rot_stop(rot);
}

} // extern "C"
