// Dialogs for a person: the dialog becomes an SDL window of its own, its controls drawn
// with Dear ImGui (our renderer below feeds ImGui's triangles to SDL_RenderGeometryRaw).
// Mouse and keyboard: Tab and the arrows move between controls, Space presses, Enter is
// the default button, Escape or the close box cancels, Alt+letter (or the letter alone
// when no text is being typed) presses the control with that mnemonic.
#include <SDL2/SDL.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>
#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/codepage.h"
#include "platform/win32/dialog_internal.h"
#include "platform/win32/window_internal.h"

namespace {

// The label as shown (UTF-8, '&' marks dropped, tabs as line breaks) and its mnemonic.
std::string Label(const std::string& text, char* mnemonic) {
    // The scan works on the single-byte text and converts to UTF-8 only at the end, so an '&' and
    // the letter after it are plain byte steps. "&Save && exit" becomes "Save & exit" with
    // mnemonic 's'. An '&' that ends the text marks nothing and is kept.
    std::string out;
    if (mnemonic) *mnemonic = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '&' && i + 1 < text.size()) {
            if (text[i + 1] == '&') {
                out += '&';
                ++i;
                continue;
            }
            // The first marked letter wins. It is stored in lower case because SDL's key codes for
            // letters are lower case, and the cast keeps bytes above 127 from reaching tolower as
            // negative values.
            if (mnemonic && !*mnemonic) *mnemonic = static_cast<char>(tolower(static_cast<unsigned char>(text[i + 1])));
            continue;
        }
        out += c == '\t' ? '\n' : c;
    }
    return Cp1250ToUtf8(out.c_str());
}

// Draws the triangles in command order over a grey background, since later commands paint over
// earlier ones, then shows the result.
void RenderDrawData(SDL_Renderer* ren, ImDrawData* data) {
    SDL_RenderSetClipRect(ren, nullptr);
    SDL_SetRenderDrawColor(ren, 240, 240, 240, 255);
    SDL_RenderClear(ren);
    for (int n = 0; n < data->CmdListsCount; ++n) {
        const ImDrawList* list = data->CmdLists[n];
        const ImDrawVert* vtx = list->VtxBuffer.Data;
        const ImDrawIdx* idx = list->IdxBuffer.Data;
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback) continue;
            // ClipRect holds left, top, right and bottom, while SDL wants a width and height: (10,
            // 20, 110, 50) becomes 100 by 30 at (10, 20).
            SDL_Rect clip{static_cast<int>(cmd.ClipRect.x), static_cast<int>(cmd.ClipRect.y),
                          static_cast<int>(cmd.ClipRect.z - cmd.ClipRect.x), static_cast<int>(cmd.ClipRect.w - cmd.ClipRect.y)};
            if (clip.w <= 0 || clip.h <= 0) continue;
            SDL_RenderSetClipRect(ren, &clip);
            // A command's indices count from its VtxOffset, so the base pointer moves there and
            // the vertex count passed below shrinks by the same amount.
            const ImDrawVert* v = vtx + cmd.VtxOffset;
            // Position, colour and texture coordinates are interleaved in ImDrawVert, so all three
            // streams use its size as their stride.
            SDL_RenderGeometryRaw(ren, static_cast<SDL_Texture*>(cmd.TextureId), &v->pos.x, sizeof(ImDrawVert),
                                  reinterpret_cast<const SDL_Color*>(&v->col), sizeof(ImDrawVert), &v->uv.x,
                                  sizeof(ImDrawVert), list->VtxBuffer.Size - static_cast<int>(cmd.VtxOffset),
                                  idx + cmd.IdxOffset, static_cast<int>(cmd.ElemCount), sizeof(ImDrawIdx));
        }
    }
    SDL_RenderSetClipRect(ren, nullptr);
    SDL_RenderPresent(ren);
}

// What Open creates for one dialog and Close releases. The two vectors run parallel to dlg->items,
// so Frame uses one index for an item, its picture and its edit text.
struct Session {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* font = nullptr;
    std::vector<SDL_Texture*> pictures;  // per item, or nullptr
    ImGuiContext* ctx = nullptr;
    std::vector<std::string> editBuffers;  // per item: the editable combos' texts
};

void LoadFont(ImGuiIO& io) {
    // Pairs of first and last code points, ended by 0; a lone character is written twice. The
    // array is static because ImGui keeps the pointer and reads it later, when the atlas is built.
    static const ImWchar ranges[] = {0x0020, 0x017F, 0x02C7, 0x02DD, 0x2010, 0x203A, 0x20AC, 0x20AC, 0x2122, 0x2122, 0};
    const char* files[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                           "/usr/share/fonts/TTF/DejaVuSans.ttf"};
    for (const char* f : files) {
        struct stat st;
        // The file is looked for first because ImGui may assert on a font file it cannot open. The
        // first one that loads is used.
        if (stat(f, &st) == 0 && io.Fonts->AddFontFromFileTTF(f, 15.0f, nullptr, ranges)) return;
    }
    io.Fonts->AddFontDefault();
}

// Builds the session in dependency order: window, renderer, ImGui context, font texture, then the
// items' textures and texts. On false, *s may hold part of this, and the caller still passes it to
// Close.
bool Open(Session* s, DialogRecord* dlg) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    RECT r{};
    GetWindowRect(dlg->wnd, &r);
    POINT origin{0, 0};
    // The dialog's client origin in screen coordinates becomes the SDL window's position.
    ClientToScreen(dlg->wnd, &origin);
    s->window = SDL_CreateWindow(Cp1250ToUtf8(dlg->tpl->caption).c_str(), origin.x, origin.y, dlg->tpl->width,
                                 dlg->tpl->height, SDL_WINDOW_SHOWN);
    if (!s->window) return false;
    s->renderer = SDL_CreateRenderer(s->window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    // Without an accelerated renderer the dialog falls back to SDL's software one.
    if (!s->renderer) s->renderer = SDL_CreateRenderer(s->window, -1, SDL_RENDERER_SOFTWARE);
    if (!s->renderer) return false;
    SDL_SetRenderDrawBlendMode(s->renderer, SDL_BLENDMODE_BLEND);

    s->ctx = ImGui::CreateContext();
    // CreateContext leaves an already current context in place, so the new one is selected
    // explicitly before the calls below, which act on the current context.
    ImGui::SetCurrentContext(s->ctx);
    ImGuiIO& io = ImGui::GetIO();
    // Without file names ImGui writes no settings or log file.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    ImGui::StyleColorsLight();
    ImGuiStyle& style = ImGui::GetStyle();
    style.WindowRounding = 0;
    style.FrameBorderSize = 1;
    // With no padding and the ImGui window at (0, 0), a control's template coordinates serve both
    // as cursor positions and as draw list coordinates, which the group boxes in Frame rely on.
    style.WindowPadding = ImVec2(0, 0);
    LoadFont(io);
    unsigned char* px = nullptr;
    int fw = 0, fh = 0;
    // This call builds the atlas, so the fonts must be added before it. The pixels stay the
    // atlas's property and are copied into the texture below.
    io.Fonts->GetTexDataAsRGBA32(&px, &fw, &fh);
    s->font = SDL_CreateTexture(s->renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, fw, fh);
    if (!s->font) return false;
    SDL_UpdateTexture(s->font, nullptr, px, fw * 4);
    SDL_SetTextureBlendMode(s->font, SDL_BLENDMODE_BLEND);
    // ImGui hands this pointer back as the TextureId of its text and shape commands, where
    // RenderDrawData casts it to a texture again.
    io.Fonts->SetTexID(s->font);
    ImGui_ImplSDL2_InitForSDLRenderer(s->window);

    for (DialogItem& it : dlg->items) {
        SDL_Texture* t = nullptr;
        const DialogBitmap* b = it.def.kind == DialogControlKind::Picture ? DialogBitmapById(it.def.bitmap) : nullptr;
        if (b) {
            std::vector<uint32_t> opaque(b->pixels);
            // The alpha byte is forced to 255, so that 0x00336699 becomes 0xFF336699 and a picture
            // is opaque whatever its top byte held.
            for (uint32_t& p : opaque) p |= 0xFF000000u;
            t = SDL_CreateTexture(s->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, b->width, b->height);
            if (t) SDL_UpdateTexture(t, nullptr, opaque.data(), b->width * 4);
        }
        // A null is pushed too, for items without a picture or texture, to keep the indices in
        // step with dlg->items.
        s->pictures.push_back(t);
        s->editBuffers.push_back(Cp1250ToUtf8(DialogItemText(it).c_str()));
    }
    return true;
}

// Releases in reverse order of dependence: the SDL back end before the ImGui context it lives in,
// textures before their renderer, and the renderer before its window.
void Close(Session* s) {
    if (s->ctx) {
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext(s->ctx);
    }
    for (SDL_Texture* t : s->pictures)
        if (t) SDL_DestroyTexture(t);
    if (s->font) SDL_DestroyTexture(s->font);
    if (s->renderer) SDL_DestroyRenderer(s->renderer);
    if (s->window) SDL_DestroyWindow(s->window);
}

int EditCallback(ImGuiInputTextCallbackData* data) {
    auto* limit = static_cast<int*>(data->UserData);
    // Cuts whatever an edit added past the limit: with a limit of 5 and 7 bytes in the buffer, 2
    // are deleted from offset 5.
    if (data->BufTextLen > *limit) data->DeleteChars(*limit, data->BufTextLen - *limit);
    return 0;
}

// One frame of the dialog; the user's actions go to the procedure as they happen.
void Frame(Session* s, DialogRecord* dlg, HWND* lastFocus) {
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("##dialog", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    HWND focus = GetFocus();
    // A focus that differs from the last frame's was moved by something other than this function,
    // and ImGui has to follow it once. Where the user moves the focus below, *lastFocus is set
    // together with SetFocus, so the next frame does not take it for such a move.
    bool focusMoved = focus != *lastFocus;
    *lastFocus = focus;
    // A click or choice handled in the loop can end the dialog, so this is asked again before
    // every item.
    for (size_t i = 0; i < dlg->items.size() && !DialogDone(dlg); ++i) {
        DialogItem& it = dlg->items[i];
        const DialogControl& c = it.def;
        std::string label = Label(DialogItemText(it), nullptr);
        // ImGui identifies controls by their label and does not show what follows "##". The index
        // keeps two controls with the same text apart, as in "Cancel##3" and "Cancel##4".
        std::string id = "##" + std::to_string(i);
        ImGui::SetCursorPos(ImVec2(static_cast<float>(c.x), static_cast<float>(c.y)));
        // This applies to the next control submitted, so it has to come before the switch.
        if (focusMoved && focus == it.wnd) ImGui::SetKeyboardFocusHere();
        ImVec2 size(static_cast<float>(c.width), static_cast<float>(c.height));
        ImGui::BeginDisabled(it.disabled);
        switch (c.kind) {
            case DialogControlKind::Static:
                ImGui::PushTextWrapPos(static_cast<float>(c.x + c.width));
                ImGui::TextUnformatted(label.c_str());
                ImGui::PopTextWrapPos();
                break;
            case DialogControlKind::GroupBox: {
                // The frame starts 8 pixels below the control's top so that its upper line runs
                // through the title. For a box at (10, 20) the line is at y 28 and the title at
                // (18, 20); a patch of background reaching 2 pixels past the title each side
                // interrupts the line.
                ImVec2 p0(static_cast<float>(c.x), static_cast<float>(c.y + 8));
                ImVec2 p1(static_cast<float>(c.x + c.width), static_cast<float>(c.y + c.height));
                draw->AddRect(p0, p1, IM_COL32(160, 160, 160, 255));
                ImVec2 ts = ImGui::CalcTextSize(label.c_str());
                ImVec2 tp(static_cast<float>(c.x + 8), static_cast<float>(c.y));
                draw->AddRectFilled(ImVec2(tp.x - 2, tp.y), ImVec2(tp.x + ts.x + 2, tp.y + ts.y),
                                    ImGui::GetColorU32(ImGuiCol_WindowBg));
                draw->AddText(tp, ImGui::GetColorU32(ImGuiCol_Text), label.c_str());
                break;
            }
            case DialogControlKind::Picture:
                if (s->pictures[i]) ImGui::Image(s->pictures[i], size);
                break;
            case DialogControlKind::PushButton:
            case DialogControlKind::DefPushButton: {
                bool def = c.kind == DialogControlKind::DefPushButton;
                // The thicker border shows which button Enter stands for.
                if (def) ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 2.0f);
                bool pressed = ImGui::Button((label + id).c_str(), size);
                if (def) ImGui::PopStyleVar();
                // The focus moves when the button goes down, ahead of the click, so the dialog
                // already has the focus right when DialogUserClick runs.
                if (ImGui::IsItemActivated()) SetFocus(*lastFocus = it.wnd);
                if (pressed) DialogUserClick(dlg, &it);
                break;
            }
            case DialogControlKind::RadioButton:
                if (ImGui::RadioButton((label + id).c_str(), it.checked)) {
                    SetFocus(*lastFocus = it.wnd);
                    DialogUserClick(dlg, &it);
                }
                break;
            case DialogControlKind::CheckBox: {
                // Checkbox flips this copy, which is then dropped. The mark drawn comes from
                // it.checked, so a click shows only once the item itself has changed.
                bool v = it.checked;
                if (ImGui::Checkbox((label + id).c_str(), &v)) {
                    SetFocus(*lastFocus = it.wnd);
                    DialogUserClick(dlg, &it);
                }
                break;
            }
            case DialogControlKind::ComboList:
            case DialogControlKind::ComboEdit: {
                bool edit = c.kind == DialogControlKind::ComboEdit;
                // An editable combo is a text field followed by a square arrow button: at a width
                // of 120 and a frame height of 21, the field takes 99.
                float arrow = edit ? ImGui::GetFrameHeight() : 0.0f;
                ImGui::SetNextItemWidth(size.x - arrow);
                if (edit) {
                    char buf[1024];
                    std::string& shown = s->editBuffers[i];
                    std::string now = Cp1250ToUtf8(DialogItemText(it).c_str());
                    if (!ImGui::IsItemActive()) shown = now;
                    // InputText edits a fixed buffer, so a text is cut to 1023 bytes of UTF-8 and
                    // its terminator.
                    snprintf(buf, sizeof buf, "%s", shown.c_str());
                    if (ImGui::InputText(id.c_str(), buf, sizeof buf, ImGuiInputTextFlags_CallbackEdit, EditCallback,
                                         &it.limit)) {
                        shown = buf;
                        DialogUserEdit(dlg, &it, Utf8ToCp1250(buf).c_str());
                    }
                    if (ImGui::IsItemActivated()) SetFocus(*lastFocus = it.wnd);
                    ImGui::SameLine(0, 0);
                }
                // With NoPreview the combo draws just its arrow, as the text field already shows
                // the text; a plain list shows the item's text as its preview.
                const char* preview = edit ? nullptr : label.c_str();
                if (!edit) ImGui::SetNextItemWidth(size.x);
                if (ImGui::BeginCombo((id + "list").c_str(), preview, edit ? ImGuiComboFlags_NoPreview : 0)) {
                    for (size_t row = 0; row < it.items.size(); ++row) {
                        // The row number keeps rows with equal texts apart for ImGui.
                        std::string text = Cp1250ToUtf8(it.items[row].c_str()) + "##" + std::to_string(row);
                        if (ImGui::Selectable(text.c_str(), static_cast<int>(row) == it.sel)) {
                            DialogUserSelect(dlg, &it, static_cast<int>(row));
                            // The chosen row's text is fetched after the selection is reported, so
                            // the buffer holds what the item has now.
                            s->editBuffers[i] = Cp1250ToUtf8(DialogItemText(it).c_str());
                        }
                    }
                    ImGui::EndCombo();
                }
                if (ImGui::IsItemActivated()) SetFocus(*lastFocus = it.wnd);
                break;
            }
        }
        ImGui::EndDisabled();
    }
    // Reached also when the dialog ended partway through the items: ImGui needs its window and
    // frame closed either way.
    ImGui::End();
    ImGui::Render();
    RenderDrawData(s->renderer, ImGui::GetDrawData());
}

// Alt+letter, or the letter alone outside a text: the control whose text marks it.
bool Mnemonic(DialogRecord* dlg, char letter) {
    // The first enabled button, radio button or check box with the letter takes it. Other kinds
    // with the same mark are passed over and the search goes on, as it does past disabled
    // controls.
    for (DialogItem& it : dlg->items) {
        char m = 0;
        Label(DialogItemText(it), &m);
        if (m != letter || it.disabled) continue;
        switch (it.def.kind) {
            case DialogControlKind::PushButton:
            case DialogControlKind::DefPushButton:
            case DialogControlKind::RadioButton:
            case DialogControlKind::CheckBox:
                SetFocus(it.wnd);
                DialogUserClick(dlg, &it);
                return true;
            default: break;
        }
    }
    return false;
}

// False means the dialog could not be shown; true means it was shown and ran until DialogDone.
bool Run(DialogRecord* dlg) {
    Session s;
    if (!Open(&s, dlg)) {
        Close(&s);
        return false;
    }
    uint32_t ourId = SDL_GetWindowID(s.window);
    HWND lastFocus = nullptr;
    SDL_RaiseWindow(s.window);
    // A first frame before any waiting makes the controls appear at once and gives ImGui the state
    // that the key handling below asks about.
    Frame(&s, dlg, &lastFocus);
    while (!DialogDone(dlg)) {
        SDL_Event e;
        // The wait ends after 100 ms without input, so changes the program makes to the controls
        // still show up about ten times a second.
        bool any = SDL_WaitEventTimeout(&e, 100) != 0;
        while (any && !DialogDone(dlg)) {
            // While a combo's list is open, keys go to ImGui alone, so Escape there does not
            // cancel the dialog.
            bool popup = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
            bool typing = ImGui::GetIO().WantTextInput;
            // Cleared when the dialog has used a key itself, so that one press is not acted on a
            // second time by ImGui.
            bool passOn = true;
            if (e.type == SDL_QUIT) {
                DialogUserClose(dlg);
            } else if (e.type == SDL_WINDOWEVENT && e.window.windowID == ourId &&
                       e.window.event == SDL_WINDOWEVENT_CLOSE) {
                DialogUserClose(dlg);
            } else if (e.type == SDL_KEYDOWN && e.key.windowID == ourId && !e.key.repeat && !popup) {
                SDL_Keycode k = e.key.keysym.sym;
                bool alt = e.key.keysym.mod & KMOD_ALT;
                if (k == SDLK_ESCAPE) {
                    DialogUserClose(dlg);
                    passOn = false;
                } else if (k == SDLK_RETURN || k == SDLK_KP_ENTER) {
                    DialogUserEnter(dlg);
                    passOn = false;
                } else if (((k >= SDLK_a && k <= SDLK_z) || (k >= SDLK_0 && k <= SDLK_9)) && (alt || !typing)) {
                    // SDL's codes for these keys equal the ASCII characters, lower case even with
                    // Shift held, which is the form Label stores. A letter no control takes is
                    // passed on to ImGui.
                    if (Mnemonic(dlg, static_cast<char>(k))) passOn = false;
                }
            }
            if (passOn && !DialogDone(dlg)) ImGui_ImplSDL2_ProcessEvent(&e);
            any = SDL_PollEvent(&e) != 0;
        }
        if (!DialogDone(dlg)) Frame(&s, dlg, &lastFocus);
    }
    Close(&s);
    return true;
}

}  // namespace

// A const object at namespace scope is private to its file unless declared extern.
extern const DialogPresenter g_sdlDialogPresenter = {"sdl", Run};
