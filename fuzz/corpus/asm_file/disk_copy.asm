; Copies the disk file IN.BIN into OUT.BIN through the drive's slots 1
; and 2, a block at a time, pausing after every byte read so that the
; copy takes seconds of emulated time with both files open all along.
; When the copy is done, both slots are closed and the program idles.
;
; UA &HD4: stack, IX and pointer pairs in segment 1 (RAM from &H6000),
; IZ in segment 3, where the drive's registers lie at &HFFFC-&HFFFF.
; $15/$16 hold the block's length, $17/$18 the bytes still to move.

        wide
        org &H00000
        jp start
        bytewide

        org &H00C00
start:
        pst ua,&HD4
        pre ss,&HFF00
        pre us,&HFE00
        pre iz,&HFFFC
        ld $0,&H00
        st $0,(iz+0)
        ld $0,&H40
        st $0,(iz+0)            ; a rising control bit 6 resets the protocol
        ld $0,25                ; open slot 1 for reading
        cal command
        cal name_in
        ld $0,1
        cal put
        ld $0,&H52              ; "R"
        cal open_end
        ld $0,25                ; open slot 2 for writing
        cal command
        cal name_out
        ld $0,2
        cal put
        ld $0,&H57              ; "W"
        cal open_end
copy:
        ld $0,27                ; block read from slot 1
        cal command
        ld $0,1
        cal put
        ld $0,&H52
        cal put
        cal get
        ld $15,$0
        cal get
        ld $16,$0
        ld $0,$15
        or $0,$16
        jr z,finish
        pre ix,&H8000
        ld $17,$15
        ld $18,$16
read_byte:
        cal get
        sti $0,(ix+0)
        cal pause
        cal count_down
        jr nz,read_byte
        cal wait_done
        ld $0,27                ; block write to slot 2
        cal command
        ld $0,2
        cal put
        ld $0,&H57
        cal put
        ld $0,$15
        cal put
        ld $0,$16
        cal put
        pre ix,&H8000
        ld $17,$15
        ld $18,$16
write_byte:
        ldi $0,(ix+0)
        cal put
        cal count_down
        jr nz,write_byte
        cal wait_done
        jp copy
finish:
        cal wait_done
        ld $0,26                ; close every slot
        cal command
        ld $0,0
        cal put
        cal wait_done
idle:
        jr idle

; $17/$18 one less; z when it reaches zero.
count_down:
        sb $17,1
        jr nc,cd_test
        sb $18,1
cd_test:
        ld $0,$17
        or $0,$18
        rtn

command:
        st $0,(iz+3)
        rtn

put:
        st $0,(iz+2)
        rtn

; A reply byte into $0.
get:
        ld $1,(iz+3)
        anc $1,&H01
        jr nz,get
        ld $0,(iz+2)
        rtn

wait_done:
        ld $1,(iz+3)
        anc $1,&H08
        jr z,wait_done
        rtn

; The mode in $0, four ignored bytes, then the end of the open.
open_end:
        cal put
        ld $0,0
        cal put
        cal put
        cal put
        cal put
        jr wait_done

; "IN      BIN" and "OUT     BIN".
name_in:
        ld $0,&H49
        cal put
        ld $0,&H4E
        cal put
        ld $2,6
        jr spaces_ext
name_out:
        ld $0,&H4F
        cal put
        ld $0,&H55
        cal put
        ld $0,&H54
        cal put
        ld $2,5
spaces_ext:
        ld $0,&H20
        cal put
        sb $2,1
        jr nz,spaces_ext
        ld $0,&H42
        cal put
        ld $0,&H49
        cal put
        ld $0,&H4E
        cal put
        rtn

pause:
        ld $3,40
pause_loop:
        sb $3,1
        jr nz,pause_loop
        rtn
