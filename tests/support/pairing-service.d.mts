export declare const testApiKey: string;
export declare function serviceBinary(): string;
export interface ServicePage {
  clientId: string;
  entryId: string;
  day: string;
  title: string;
  bodyLength: number;
  photos: number;
}
export interface LocalService {
  url: string;
  cli(...args: (string | number)[]): string;
  pair(deviceName?: string): Promise<string>;
  pages(): ServicePage[];
  halt(): Promise<void>;
  resume(): Promise<void>;
  stop(): Promise<void>;
}
export declare function startPairingService(options?: { port?: number; patience?: number; binary?: string }): Promise<LocalService>;
