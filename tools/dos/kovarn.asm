; KOVARN.COM: the door's DOS half, for a board that runs under DOSBox.
;
;   KOVARN.COM A @R @D @I @T @N          (the BBS's menu command, with the door's parameters)
;
; The door itself runs on the host, started by the node runner (kovarn_node) that started this
; DOSBox; the transfer program has to run here, on the caller's port. So this half hands the
; parameters to the host, runs the transfer program when the door asks for it, and shows the
; door's console lines on the DOS screen (standard output) until the door has ended.
;
; Everything passes through files in the node's spool directory: the one named by the DOS
; environment's KVSPOOL (the runner sets it), else this program's own directory. DOSBox shows a
; file the host made only to an open under its upper-case name, and a DOS write only once the
; file is closed, so each side writes a temporary name and renames it, and this side waits by
; opening, never by searching. All numbers are little-endian.
;
;   REQUEST.KV (this side, written as REQUEST.TMP):
;     "KVRQ", version 1, the sequence number (2 bytes), the command tail as DOS handed it over
;     (its length byte at 80h and that many bytes, without the CR), then BBS and KVCFG from
;     the environment, each a set flag (0 or 1), a length byte and the value's first 255
;     characters.
;   Mnnnn.KV, nnnn = 0000, 0001, ... in hex (the host, renamed into place): a kind byte, the
;     request's sequence number, then
;     'T' text: bytes for the screen, as the door wrote them;
;     'L' launch: the program's full DOS name (a length byte and the name), the command tail
;         (a length byte, 0..126, and the bytes): the program is run through INT 21h 4Bh with
;         exactly that tail, after Z:\RESCAN.COM, so that it finds what the host put in place;
;     'D' done: the door has ended; back to the BBS.
;   REPORT.KV (this side, written as REPORT.TMP), after a launch: 'R', the sequence number,
;     the return code and how the program ended (INT 21h 4Dh), or 'X', the sequence number,
;     the DOS error and 0 when it could not be started.
;
; A message with another sequence number is an earlier run's, which the host is about to
; replace: it is left alone. Every wait is bounded: no first message within about 10 seconds,
; or none for about 30 seconds later on (the host sends an empty text every few seconds while
; the door runs), and this half says so and returns. It always ends with exit code 0.

        cpu     8086
        org     100h

kVersion        equ     1
kTailAt         equ     80h
kFirstWaits     equ     1000            ; 10 ms waits: about 10 s for the first message
kLaterWaits     equ     3000            ; about 30 s between two messages
kMessageMax     equ     4200
kNameMax        equ     80

start:
        mov     sp, stack_top
        cld
        mov     word [message_index], 0

        ; The tail before any service can touch the PSP.
        mov     si, kTailAt
        mov     di, req_tail
        lodsb
        cmp     al, 127
        jbe     .tail_fits
        mov     al, 127                 ; the PSP holds no more
.tail_fits:
        stosb
        mov     cl, al
        xor     ch, ch
        rep     movsb
        mov     [req_end], di

        ; Only this program stays allocated: the transfer program gets the rest.
        mov     bx, stack_top + 15
        mov     cl, 4
        shr     bx, cl
        mov     ah, 4Ah
        int     21h                     ; ES is the PSP's segment

        ; Ctrl-C or Ctrl-Break while the door runs would leave it waiting for a launch no one
        ; takes: it is ignored here, and the BBS's own handler is the transfer program's.
        mov     ax, 3523h
        int     21h
        mov     [break_vector], bx
        mov     [break_vector + 2], es
        push    cs
        pop     es
        call    ignore_breaks

        call    find_spool
        call    add_variables

        ; The sequence number: the BIOS tick count, which no two runs of a node share.
        push    ds
        xor     ax, ax
        mov     ds, ax
        mov     ax, [46Ch]
        pop     ds
        mov     [seq], ax
        mov     [req_seq], ax

        ; The request, under its temporary name, then renamed into place.
        mov     si, name_request_tmp
        call    spool_name
        mov     dx, path
        xor     cx, cx
        mov     ah, 3Ch
        int     21h
        jc      no_request
        mov     bx, ax
        mov     cx, [req_end]
        sub     cx, request
        mov     dx, request
        mov     ah, 40h
        int     21h
        pushf
        push    ax
        mov     ah, 3Eh
        int     21h
        pop     ax
        popf
        jc      no_request
        cmp     ax, cx
        jne     no_request
        mov     si, name_request
        mov     di, path2
        call    spool_name_to
        mov     dx, path2
        mov     ah, 41h                 ; an earlier run's request, if one was left
        int     21h
        mov     dx, path
        mov     di, path2
        mov     ah, 56h
        int     21h
        jc      no_request

        mov     word [waits_left], kFirstWaits
message_loop:
        call    message_name
        mov     dx, path
        mov     ax, 3D00h
        int     21h
        jc      .wait
        mov     bx, ax
        mov     cx, kMessageMax
        mov     dx, message
        mov     ah, 3Fh
        int     21h
        pushf
        push    ax
        mov     ah, 3Eh
        int     21h
        pop     cx
        popf
        jc      .wait
        cmp     cx, 3
        jb      .wait
        mov     ax, [message + 1]
        cmp     ax, [seq]
        jne     .wait                   ; an earlier run's: the host replaces it
        mov     dx, path
        mov     ah, 41h
        int     21h
        inc     word [message_index]
        mov     word [waits_left], kLaterWaits
        sub     cx, 3
        mov     al, [message]
        cmp     al, 'T'
        je      .text
        cmp     al, 'L'
        je      .launch
        cmp     al, 'D'
        je      finish
        jmp     message_loop            ; a kind this version does not know
.text:
        jcxz    message_loop
        mov     dx, message + 3
        mov     bx, 1
        mov     ah, 40h
        int     21h
        jmp     message_loop
.launch:
        call    launch
        jmp     message_loop
.wait:
        call    wait_10ms
        dec     word [waits_left]
        jnz     message_loop
        mov     dx, text_no_answer
        cmp     word [message_index], 0
        je      .say
        mov     dx, text_stopped
.say:   call    say_spool
        mov     si, name_request
        call    spool_name
        mov     dx, path
        mov     ah, 41h                 ; unanswered: no runner may take it later
        int     21h
finish:
        mov     ax, 4C00h
        int     21h

no_request:
        mov     dx, text_no_request
        call    say_spool
        jmp     finish

; Runs the program of the launch message (CX bytes at message + 3) and reports.
launch:
        mov     word [nul_handle], 0
        mov     word [saved_output], 0
        mov     si, message + 3
        mov     byte [report], 'X'
        mov     byte [report + 3], 0
        mov     byte [report + 4], 0
        lodsb
        xor     ah, ah
        cmp     ax, kNameMax - 1
        ja      .refused
        inc     ax
        cmp     ax, cx
        ja      .refused
        sub     cx, ax
        dec     ax
        mov     di, program
        push    cx
        mov     cx, ax
        rep     movsb
        pop     cx
        mov     byte [di], 0
        jcxz    .refused
        lodsb
        dec     cx
        xor     ah, ah
        cmp     ax, 126
        ja      .refused
        cmp     ax, cx
        jne     .refused
        mov     di, tail
        stosb
        rep     movsb
        mov     byte [di], 0Dh          ; DOS ends every command tail with a CR

        ; RESCAN first: the path files and everything else the door put in place on the host
        ; are then seen by a program that searches for them.
        call    rescan_quietly
        mov     dx, program
        mov     word [params + 2], tail
        mov     si, tail + 1
        call    fill_fcbs
        push    dx
        push    ds
        lds     dx, [break_vector]
        mov     ax, 2523h
        int     21h
        pop     ds
        pop     dx
        call    exec
        pushf
        push    ax
        call    ignore_breaks
        pop     ax
        popf
        jc      .not_started
        mov     ah, 4Dh
        int     21h
        mov     byte [report], 'R'
        mov     [report + 3], ax
        jmp     .report
.refused:
        mov     al, 0
.not_started:
        mov     [report + 3], al
.report:
        mov     ax, [seq]
        mov     [report + 1], ax
        mov     si, name_report_tmp
        call    spool_name
        mov     dx, path
        xor     cx, cx
        mov     ah, 3Ch
        int     21h
        jc      .done
        mov     bx, ax
        mov     cx, 5
        mov     dx, report
        mov     ah, 40h
        int     21h
        mov     ah, 3Eh
        int     21h
        mov     si, name_report
        mov     di, path2
        call    spool_name_to
        mov     dx, path2
        mov     ah, 41h
        int     21h
        mov     dx, path
        mov     di, path2
        mov     ah, 56h
        int     21h
.done:  ret

; Z:\RESCAN.COM with its standard output on NUL: its line is no part of the door's console.
rescan_quietly:
        mov     dx, nul_device
        mov     ax, 3D01h
        int     21h
        jc      .run
        mov     [nul_handle], ax
        mov     bx, 1
        mov     ah, 45h
        int     21h
        jc      .run
        mov     [saved_output], ax
        mov     bx, [nul_handle]
        mov     cx, 1
        mov     ah, 46h
        int     21h
.run:   mov     dx, rescan
        mov     word [params + 2], no_tail
        call    exec
        cmp     word [saved_output], 0
        je      .closed
        mov     bx, [saved_output]
        mov     cx, 1
        mov     ah, 46h
        int     21h
        mov     bx, [saved_output]
        mov     ah, 3Eh
        int     21h
.closed:
        cmp     word [nul_handle], 0
        je      .done
        mov     bx, [nul_handle]
        mov     ah, 3Eh
        int     21h
.done:  ret

%include "exec.inc"

ignore_breaks:
        mov     dx, ignore_break
        mov     ax, 2523h
        int     21h
        ret

; DOS goes on with what it was doing.
ignore_break:
        iret

; About 10 ms: the BIOS event wait, with the processor halted meanwhile, costs the host little.
wait_10ms:
        mov     byte [event], 0
        mov     ax, 8300h
        xor     cx, cx
        mov     dx, 10000               ; microseconds
        mov     bx, event
        int     15h
        jc      .tick
.halt:  sti
        hlt
        test    byte [event], 80h
        jz      .halt
        ret
.tick:  sti
        hlt                             ; no event wait: the next timer tick
        ret

; The spool's directory, ending in a backslash, into spool: KVSPOOL's value, else the
; directory of this program's own name behind the environment.
find_spool:
        mov     si, var_spool
        call    find_variable
        jc      .own
        mov     di, spool
        call    copy_value
        cmp     di, spool
        je      .own
        mov     al, [di - 1]
        cmp     al, '\'
        je      .ended
        cmp     al, ':'
        je      .ended
        mov     al, '\'
        stosb
.ended: mov     [spool_end], di
        ret
.own:   push    ds
        mov     ds, [2Ch]
        xor     si, si
.skip:  lodsb                           ; past the NUL NUL that ends the strings
        or      al, [si]
        jnz     .skip
        add     si, 3                   ; the NUL and the count of strings behind it
        mov     di, spool
        mov     bx, di
        mov     cx, kNameMax - 1
.copy:  lodsb
        or      al, al
        jz      .copied
        stosb
        cmp     al, '\'
        jne     .next
        mov     bx, di
.next:  loop    .copy
.copied:
        pop     ds
        mov     [spool_end], bx
        ret

; BBS and KVCFG behind the tail in the request.
add_variables:
        mov     si, var_bbs
        call    add_variable
        mov     si, var_kvcfg
        call    add_variable
        ret

add_variable:
        call    find_variable
        mov     di, [req_end]
        mov     al, 0
        jc      .unset
        mov     al, 1
        stosb
        push    di
        inc     di
        call    copy_value
        mov     ax, di
        pop     bx
        sub     ax, bx
        dec     ax
        mov     [bx], al
        mov     [req_end], di
        ret
.unset: stosb
        stosb                           ; length 0
        mov     [req_end], di
        ret

; Finds "NAME=" (the name at SI, ending in '=') in the environment: CF clear and
; [value_at] the value's offset when found.
find_variable:
        push    es
        mov     es, [2Ch]
        xor     di, di
.entry: cmp     byte [es:di], 0
        je      .missing
        push    si
        push    di
.same:  lodsb
        cmp     al, [es:di]
        jne     .differs
        inc     di
        cmp     al, '='
        jne     .same
        pop     ax
        pop     si
        mov     [value_at], di
        pop     es
        clc
        ret
.differs:
        pop     di
        pop     si
.end:   inc     di                      ; to the entry's NUL and past it
        cmp     byte [es:di - 1], 0
        jne     .end
        jmp     .entry
.missing:
        pop     es
        stc
        ret

; Copies the value at [value_at] in the environment to DI, up to 255 characters.
copy_value:
        push    ds
        mov     si, [value_at]
        mov     ds, [2Ch]
        mov     cx, 255
.copy:  lodsb
        or      al, al
        jz      .done
        stosb
        loop    .copy
.done:  pop     ds
        ret

; path := the spool's directory and the name at SI (ending in a NUL); spool_name_to puts it at DI.
spool_name:
        mov     di, path
spool_name_to:
        push    si
        mov     si, spool
        mov     cx, [spool_end]
        sub     cx, si
        rep     movsb
        pop     si
.name:  lodsb
        stosb
        or      al, al
        jnz     .name
        ret

; path := the spool's directory and "Mnnnn.KV" for the message index.
message_name:
        mov     di, path
        mov     si, spool
        mov     cx, [spool_end]
        sub     cx, si
        rep     movsb
        mov     al, 'M'
        stosb
        mov     dx, [message_index]
        mov     cx, 4
.digit: push    cx
        mov     cl, 4
        rol     dx, cl
        pop     cx
        mov     al, dl
        and     al, 0Fh
        add     al, '0'
        cmp     al, '9'
        jbe     .put
        add     al, 'A' - '0' - 10
.put:   stosb
        loop    .digit
        mov     si, message_ext
.ext:   lodsb
        stosb
        or      al, al
        jnz     .ext
        ret

; The line at DX (ending in '$'), the spool's directory and a full stop, on standard output.
say_spool:
        call    say
        mov     dx, spool
        mov     cx, [spool_end]
        sub     cx, dx
        mov     bx, 1
        mov     ah, 40h
        int     21h
        mov     dx, text_end
say:    mov     si, dx
        xor     cx, cx
.count: lodsb
        cmp     al, '$'
        je      .write
        inc     cx
        jmp     .count
.write: mov     bx, 1
        mov     ah, 40h
        int     21h
        ret

text_no_request db      "KO-VARN: the request cannot be written into the spool $"
text_no_answer  db      "KO-VARN: no node runner answered in the spool $"
text_stopped    db      "KO-VARN: the node runner stopped answering in the spool $"
text_end        db      "; back to the BBS.", 13, 10, "$"
var_spool       db      "KVSPOOL="
var_bbs         db      "BBS="
var_kvcfg       db      "KVCFG="
name_request_tmp db     "REQUEST.TMP", 0
name_request    db      "REQUEST.KV", 0
name_report_tmp db      "REPORT.TMP", 0
name_report     db      "REPORT.KV", 0
message_ext     db      ".KV", 0
rescan          db      "Z:\RESCAN.COM", 0
nul_device      db      "NUL", 0
no_tail         db      0, 0Dh
request         db      "KVRQ", kVersion
req_seq         dw      0
req_tail:       times 1 + 127 + 2 * (2 + 255) db 0
params: dw      0                       ; environment: a copy of this program's
        dw      0, 0                    ; command tail
        dw      fcb1, 0
        dw      fcb2, 0

        section .bss
req_end:        resw    1
seq:            resw    1
message_index:  resw    1
waits_left:     resw    1
value_at:       resw    1
spool_end:      resw    1
saved_sp:       resw    1
break_vector:   resd    1
nul_handle:     resw    1
saved_output:   resw    1
event:          resb    1
report:         resb    5
spool:          resb    kNameMax + 256
path:           resb    kNameMax + 272
path2:          resb    kNameMax + 272
program:        resb    kNameMax
tail:           resb    128
fcb1:           resb    37
fcb2:           resb    37
message:        resb    kMessageMax + 2
                resb    1024
stack_top:
