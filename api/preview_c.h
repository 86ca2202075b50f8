/* preview_c.h: the C interface of the embedded print preview.
 *
 * A host creates one preview per view, feeds it the host operations and the
 * view's input, and calls preview_run_frame() once per display frame on the
 * thread that owns the view's rendering context. Nothing C++ crosses this
 * boundary: handles are opaque, options are a zero-initialised struct in
 * which zero means the default, every call returns a status, and no
 * exception ever escapes.
 *
 * Threads: the four host operations and the input calls may be made from any
 * thread; they are queued and delivered at the start of the next frame, in
 * the order made. preview_create, preview_run_frame and preview_destroy
 * belong to the frame thread.
 *
 * Call-outs (sceneCoordinatorIsReady, requestTextureForPageAtIndex,
 * requestTexturesForBookCover, backdropTapped) reach the host through
 * `callout`, on the frame thread, during preview_run_frame. A handler that
 * returns non-zero is treated as a failed call-out: logged, not retried.
 */
#ifndef PREVIEW_C_H
#define PREVIEW_C_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct preview_t preview_t;

typedef enum preview_status {
    PREVIEW_OK = 0,
    PREVIEW_ERROR_INVALID_ARGUMENT = 1, /* a null handle or text, or a value out of range */
    PREVIEW_ERROR_INTERNAL = 2,         /* the preview could not do it; details in the log */
    PREVIEW_ERROR_TOO_LARGE = 3         /* a size beyond what the GPU can draw */
} preview_status;

typedef enum preview_renderer {
    PREVIEW_RENDERER_NONE = 0,           /* no drawing (logic only) */
    PREVIEW_RENDERER_GLES_CURRENT = 1    /* GLES 3.0 into the context current on the frame thread */
} preview_renderer;

typedef enum preview_touch_phase {
    PREVIEW_TOUCH_DOWN = 0,
    PREVIEW_TOUCH_MOVE = 1,
    PREVIEW_TOUCH_UP = 2,
    PREVIEW_TOUCH_CANCEL = 3
} preview_touch_phase;

/* One line of the preview's log, without a line break. */
typedef void (*preview_log_fn)(void* user, const char* line);
/* Calls the host's method with one text argument; returns 0 on success. */
typedef int (*preview_callout_fn)(void* user, const char* method, const char* argument);

typedef struct preview_options {
    const char* asset_folder;      /* read-only images shipped with the app; NULL: none */
    const char* preferences_path;  /* file for the persistent preferences; NULL: memory only */
    preview_log_fn log;            /* NULL: stdout. The log is process-wide: the last preview created sets it,
                                      and destroying that preview returns it to stdout */
    void* log_user;
    preview_callout_fn callout;    /* NULL: call-outs fail (and are logged) */
    void* callout_user;
    int width, height;             /* view size in pixels, at most 16384 a side; 0: 1080 x 1920 */
    float pixels_per_inch;         /* display density; 0: 400 */
    int test_rig;                  /* non-zero: the built-in stand-in host answers image requests */
    const char* test_rig_configuration; /* the rig's ProductConfig document; NULL: built-in */
    preview_renderer renderer;
} preview_options;

preview_status preview_create(const preview_options* options, preview_t** out_preview);
/* Does nothing for NULL. */
void preview_destroy(preview_t* preview);

/* The host operations. Texts are UTF-8 and copied before the call returns. */
preview_status preview_load_config(preview_t* preview, const char* product_config_json);
preview_status preview_notify_texture_for_page(preview_t* preview, const char* page_texture_json);
preview_status preview_notify_textures_for_book_cover(preview_t* preview, const char* cover_textures_json);
preview_status preview_set_camera_behaviour(preview_t* preview, const char* behaviour);

/* Input, in view pixels with the origin at the bottom-left. */
/* phase: a preview_touch_phase value; any other value is refused. */
preview_status preview_touch(preview_t* preview, int touch_id, int phase, float x, float y);
/* key_name: "X", "Z", "W", "Equals", "Minus", "Space", ... */
preview_status preview_key(preview_t* preview, const char* key_name, int down);
/* Sides from 1 to 16384 pixels, what a GL surface can have; others are refused. */
preview_status preview_resize(preview_t* preview, int width, int height);

/* Runs one frame of delta_seconds (clamped to [0, 1]). */
preview_status preview_run_frame(preview_t* preview, float delta_seconds);

/* The GL context and every object in it are gone (a phone app went to the
 * background). The preview forgets its GL objects without deleting them and
 * makes them again in the context current at the next preview_run_frame;
 * the images on view are loaded again from their files, without asking the
 * host. A GLES preview may also be created before any context is current:
 * it sets up in the first frame that has one. Frame thread. */
preview_status preview_context_lost(preview_t* preview);

/* Draws the scene as it stands, offscreen, into rgba_out: width * height * 4
 * bytes, RGBA8, rows top first. The view's own picture, its size and the
 * camera's framing are left as they were; the snapshot shows all that the
 * view shows, widened on one axis where the aspects differ. Frame thread,
 * between frames. PREVIEW_ERROR_TOO_LARGE for a side beyond what the GPU can
 * draw, PREVIEW_ERROR_INVALID_ARGUMENT for a side below 1 or a NULL buffer,
 * PREVIEW_ERROR_INTERNAL without a GLES renderer and context. rgba_out is
 * written only on PREVIEW_OK. */
preview_status preview_snapshot(preview_t* preview, int width, int height, unsigned char* rgba_out);

#ifdef __cplusplus
}
#endif

#endif
